/*
 * Connects the page, the plug-ins and the application's own commands. Incoming calls pass a
 * permission check in route() and then go to a plug-in, a built-in or the application's handler.
 * Outgoing scripts, events and channel messages are posted to the page host's thread, or to the
 * main queue while there is no host. Once shutting_down is set, deliveries are refused. Separate
 * mutexes guard the queue, the host pointer and the channel numbering, and posted functions run
 * outside the queue's lock. AppHandle is the outward face of the shared core.
 */
#include "wexel/core.h"

#include <glib.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "wexel/plugins.h"
#include "wexel/press_time.h"
#include "wexel/text.h"

extern const char wexel_init_script[];

namespace wexel {

namespace {

gboolean drain_main_queue(gpointer data) {
  static_cast<MainQueue*>(data)->drain();
  // The source serves one batch and is removed; post() attaches a new one when the next function
  // arrives.
  return G_SOURCE_REMOVE;
}

Result<std::filesystem::path> home_dir() {
  // An empty HOME counts as unset, and the user database is asked instead.
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return std::filesystem::path(found->pw_dir);
  return err("unknown home directory");
}

Result<std::filesystem::path> xdg_dir(const char* variable, const char* fallback) {
  // A relative or empty value is ignored in favour of the fallback below the home directory, so
  // the result does not depend on the current directory.
  if (const char* v = std::getenv(variable); v && *v && std::filesystem::path(v).is_absolute())
    return std::filesystem::path(v);
  auto home = home_dir();
  if (!home) return err(home.error());
  return *home / fallback;
}

// Missing parents are created with default permissions; only the last directory is made private.
// One that already exists is accepted and has its mode corrected.
Status make_private_directory(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return err(dir.parent_path().string() + ": " + ec.message());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return err(dir.string() + ": " + std::strerror(errno));
  struct stat st {};
  // lstat does not follow links, so a symbolic link in this place is refused even when it points
  // to a directory.
  if (::lstat(dir.c_str(), &st) != 0) return err(dir.string() + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return err(dir.string() + ": not a directory");
  // The mask picks the group and other bits: 0755 & 077 is 055, so the mode is changed, while 0700
  // gives 0 and is left alone.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return err(dir.string() + ": " + std::strerror(errno));
  return {};
}

}  // namespace

Status make_private_directories(const AppHandle& app) {
  auto data = app.app_data_dir();
  if (!data) return err(data.error());
  if (auto s = make_private_directory(*data); !s) return s;
  auto logs = app.app_log_dir();
  if (!logs) return err(logs.error());
  // The log directory's parent is handled first because it would otherwise be created as a mere
  // parent, with default permissions.
  if (auto s = make_private_directory(logs->parent_path()); !s) return s;
  return make_private_directory(*logs);
}

// ---- MainQueue

void MainQueue::post(std::function<void()> fn) {
  std::lock_guard lock(m_);
  q_.push_back(std::move(fn));
  // One source serves a whole batch, so later posts only queue while it is pending. The source
  // holds a bare pointer to this queue, which must therefore outlive it.
  if (scheduled_) return;
  scheduled_ = true;
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority; raised to the default, posted functions are not held
  // back until the loop has nothing else to do.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, drain_main_queue, this, nullptr);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void MainQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(m_);
    // The batch is taken out so that its functions run without the lock and may post again.
    // Clearing the flag under the same lock makes such a post attach a new source, so nothing is
    // left waiting without one.
    batch.swap(q_);
    scheduled_ = false;
  }
  for (auto& fn : batch) {
    // Each function has its own try block, so a failing one does not cost the rest of the batch
    // their turn, and no exception unwinds through GLib's C frames.
    try {
      fn();
    } catch (const std::exception& e) {
      log_error("a function posted to the main thread", e.what());
    } catch (...) {
      log_error("a function posted to the main thread", "unknown exception");
    }
  }
}

// ---- AppCore

namespace {

std::string fresh_call_token() {
  std::uint8_t bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal; only bytes
    // received count, and the loop asks for the rest.
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    // High half first: 0xa7 becomes "a7", and the 16 bytes give 32 characters.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

AppCore::AppCore(Context c) : ctx(std::move(c)), call_token(fresh_call_token()) {}

void AppCore::exit() {
  // Set before the plug-ins are told, so that whatever they still try to deliver from their exit
  // is refused rather than queued.
  shutting_down.store(true);
  auto app = handle();
  for (auto& p : plugins) {
    try {
      p->exit(app);
    } catch (const std::exception& e) {
      log_error("the exit of plug-in " + std::string(p->name()), e.what());
    }
  }
}

std::string AppCore::init_scripts() const {
  std::string out = wexel_init_script;
  // The placeholders are filled in before plug-in scripts are appended, so the same names inside a
  // plug-in's script stay as they are.
  replace_all(out, "__WEXEL_APP_ORIGIN__", kAppOrigin);
  replace_all(out, "__WEXEL_CALL_TOKEN__", call_token);
  for (const auto& p : plugins) {
    auto s = p->init_script();
    if (!s.empty()) {
      // The function wrapper keeps a plug-in's declarations out of the global scope, and the
      // leading ";" ends a statement the previous text may have left open.
      out += "\n;(function(){\n";
      out += s;
      out += "\n})();\n";
    }
  }
  return out;
}

// Hands out a shared pointer, so the caller's host stays alive even if set_page_host() replaces it
// meanwhile.
std::shared_ptr<PageHost> AppCore::page_host() const {
  std::lock_guard lock(host_m_);
  return host_;
}

void AppCore::set_page_host(std::shared_ptr<PageHost> host) {
  std::lock_guard lock(host_m_);
  host_ = std::move(host);
}

void AppCore::post(std::function<void()> fn) {
  if (auto host = page_host())
    host->post(std::move(fn));
  else
    main.post(std::move(fn));
}

// Success means that the script was queued, not that it ran. The host is looked up again when the
// posted function runs, and without one the script is dropped.
Status AppCore::deliver_script(std::string target, std::string script) {
  if (shutting_down.load()) return err("the application is shutting down");
  // The posted function may run after the caller has let go of its handle, so it keeps the core
  // alive itself.
  auto self = shared_from_this();
  post([self, target = std::move(target), script = std::move(script)] {
    if (auto host = self->page_host()) host->eval(target, script);
  });
  return {};
}

Status AppCore::deliver_event(std::string target, std::string event, OrderedJson payload) {
  if (shutting_down.load()) return err("the application is shutting down");
  auto self = shared_from_this();
  // When it was emitted, on the monotonic clock: the page may come to the event much later (a
  // busy frame), and an input event (a wrist tap) is timed by its emission.
  const double emitted = page_form_ms(monotonic_now());
  post([self, target = std::move(target), event = std::move(event), payload = std::move(payload),
        emitted] {
    if (auto host = self->page_host()) host->emit(target, event, payload, emitted);
  });
  return {};
}

Status AppCore::deliver_channel_message(std::uint64_t channel_id, const OrderedJson& message) {
  if (shutting_down.load()) return err("the application is shutting down");
  std::uint64_t document = 0, index = 0;
  {
    std::lock_guard lock(channel_m_);
    document = document_;
    // The index and the document number are read under one lock so that they belong together. A
    // channel unknown so far starts at 0, so three messages are numbered 0, 1 and 2.
    index = channel_index_[channel_id]++;
  }
  auto self = shared_from_this();
  post([self, document, channel_id, index, message] {
    {
      std::lock_guard lock(self->channel_m_);
      if (self->document_ != document) return;  // numbered for a document that is gone
    }
    if (auto host = self->page_host()) host->channel(channel_id, index, message);
  });
  return {};
}

void AppCore::document_committed() {
  std::lock_guard lock(channel_m_);
  // The new number and the cleared indexes change under the lock that deliver_channel_message()
  // takes. A message is thus either numbered for the old document and dropped, or starts from 0 in
  // the new one.
  ++document_;
  channel_index_.clear();
}

void AppCore::handle_ipc(InvokeRequest request, std::shared_ptr<Responder> responder) {
  // Built outside the try block so that the handlers below can still reach the responder after the
  // request was moved in.
  Invoke invoke{std::move(request), std::move(responder), handle()};
  // Whatever a command throws becomes its error reply; the program goes on.
  try {
    route(invoke);
  } catch (const std::exception& e) {
    invoke.responder->reject(e.what());
  } catch (...) {
    invoke.responder->reject("unknown exception");
  }
}

// For "plugin:fs|write" the bar is at 9, so the name is the 9 - 7 = 2 characters "fs" and the
// plug-in is asked about "write". The result is empty for the program's own commands, a missing
// bar or an unregistered plug-in.
std::string_view AppCore::text_argument(std::string_view cmd) const {
  if (cmd.substr(0, 7) != "plugin:") return {};
  const auto bar = cmd.find('|');
  if (bar == std::string_view::npos) return {};
  const auto name = cmd.substr(7, bar - 7);
  for (const auto& p : plugins)
    if (p->name() == name) return p->text_argument(cmd.substr(bar + 1));
  return {};
}

namespace {

// The decision when the application brings no authority of its own: the program's own
// commands for the app's own pages, no plug-in command for anyone.
class AppPagesOnly final : public Authority {
 public:
  Status check(std::string_view command, const CallOrigin& caller) const override {
    if (command.substr(0, 7) == "plugin:" || caller.origin != kAppOrigin)
      return err(format_text(kAclDenied, {command}));
    return {};
  }
};

}  // namespace

// Every command, the program's own included, passes the one permission decision first.
void AppCore::route(Invoke& invoke) {
  const std::string& cmd = invoke.request.cmd;
  // Stateless, so one shared instance serves every call made without an authority in the context.
  static const AppPagesOnly app_pages_only;
  const Authority& authority =
      ctx.authority ? *ctx.authority : static_cast<const Authority&>(app_pages_only);
  if (auto allowed = authority.check(cmd, invoke.request.caller); !allowed) {
    invoke.responder->reject(allowed.error());
    return;
  }

  if (cmd.rfind("plugin:", 0) == 0) {
    const auto bar = cmd.find('|');
    // Without a bar, everything after the prefix is the plug-in name and the command is empty.
    const std::string_view plugin_name =
        std::string_view(cmd).substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
    const std::string_view plugin_cmd =
        bar == std::string::npos ? std::string_view() : std::string_view(cmd).substr(bar + 1);
    for (auto& p : plugins) {
      if (p->name() == plugin_name) {
        if (!p->handle(plugin_cmd, invoke))
          invoke.responder->reject(format_text(kCommandNotFound, {cmd}));
        // A registered plug-in owns its name: a command it does not know is rejected here, and a
        // built-in of the same name is not tried.
        return;
      }
    }
    if (plugins::handle_builtin(plugin_name, plugin_cmd, invoke)) return;
    invoke.responder->reject(format_text(kCommandNotFound, {cmd}));
    return;
  }

  // A handler that returns false has not recognised the command, which gets the same reply as
  // having no handler.
  if (!handler || !handler(invoke)) invoke.responder->reject(format_text(kCommandNotFound, {cmd}));
}

// ---- AppHandle

const AppConfig& AppHandle::config() const { return core_->ctx.config; }
const PackageInfo& AppHandle::package_info() const { return core_->ctx.package_info; }
const Assets& AppHandle::assets() const { return *core_->ctx.assets; }
Runtime& AppHandle::runtime() const { return core_->runtime; }
StateRegistry& AppHandle::state() const { return core_->state; }

Status AppHandle::emit(std::string_view event, const OrderedJson& payload) const {
  return emit_to("", event, payload);
}

Status AppHandle::emit_to(std::string_view window_label, std::string_view event,
                          const OrderedJson& payload) const {
  if (!core_) return err("no application");
  if (core_->shutting_down.load()) return err("the application is shutting down");
  return core_->deliver_event(std::string(window_label), std::string(event), payload);
}

Status AppHandle::send_to_channel(std::uint64_t channel_id, const OrderedJson& message) const {
  if (!core_) return err("no application");
  if (core_->shutting_down.load()) return err("the application is shutting down");
  return core_->deliver_channel_message(channel_id, message);
}

Status AppHandle::restart_page(std::string_view reason) const {
  if (!core_) return err("no application");
  if (core_->shutting_down.load()) return err("the application is shutting down");
  const auto host = core_->page_host();
  if (!host) return err("no page to restart");
  // Called directly on the caller's thread instead of being posted, so the host's own result can
  // be returned.
  return host->restart_page("", reason);
}

Result<std::filesystem::path> AppHandle::app_data_dir() const {
  auto base = xdg_dir("XDG_DATA_HOME", ".local/share");
  if (!base) return base;
  return *base / config().identifier;
}

Result<std::filesystem::path> AppHandle::app_log_dir() const {
  auto base = xdg_dir("XDG_STATE_HOME", ".local/state");
  if (!base) return base;
  return *base / config().identifier / "logs";
}

void AppHandle::run_on_main(std::function<void()> fn) const { core_->post(std::move(fn)); }

Status AppHandle::register_plugin(std::unique_ptr<Plugin> plugin) const {
  for (const auto& p : core_->plugins)
    if (p->name() == plugin->name())
      return err("plugin " + std::string(plugin->name()) + " is already registered");
  // The plug-in joins the list only after its setup succeeded. A failed one is destroyed on return
  // and sees neither calls nor exit(), and a duplicate name is refused before its setup runs.
  if (auto s = plugin->setup(*this); !s) return s;
  core_->plugins.push_back(std::move(plugin));
  return {};
}

// Replaces the running process with a new start of the same program and the same arguments. On
// success execv does not return, so a returned status always carries an error.
Status AppHandle::restart() const {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  // The kernel separates arguments with zero bytes: "app\0--x\0" gives "app" and "--x". Empty
  // arguments between two zeros are kept.
  for (std::size_t start = 0; start < raw.size();) {
    auto end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw.substr(start, end - start));
    start = end + 1;
  }
  if (args.empty()) args.emplace_back("quillan");
  std::vector<char*> argv;
  // The pointers refer to the strings inside `args`, so they are taken only when that list is
  // complete, and it must not change before execv. The null entry marks the end.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char exe[4096];
  // readlink writes no terminating zero, so one byte of the buffer is held back for it.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return err(std::string("cannot find the executable: ") + std::strerror(errno));
  exe[n] = '\0';
  std::string path(exe);
  // After an in-place replacement the link reads "<path> (deleted)".
  if (const std::string suffix = " (deleted)";
      path.size() > suffix.size() &&
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
    path.resize(path.size() - suffix.size());
  execv(path.c_str(), argv.data());
  return err(std::string("restart failed: ") + std::strerror(errno));
}

void AppHandle::eval_in_page(std::string script) const {
  (void)core_->deliver_script("", std::move(script));
}

// ---- Channel

std::string Channel::invalid_text(std::string_view value) {
  return format_text("invalid channel value `{}`, expected a string in the `{}ID` format",
                     {value, kChannelPrefix});
}

Result<Channel> Channel::parse(AppHandle app, std::string_view value) {
  if (value.substr(0, kChannelPrefix.size()) != kChannelPrefix) return err(invalid_text(value));
  const auto digits = value.substr(kChannelPrefix.size());
  // Nineteen digits reach at most 9999999999999999999, which still fits in 64 unsigned bits;
  // twenty could overflow the sum below.
  if (digits.empty() || digits.size() > 19) return err(invalid_text(value));
  std::uint64_t id = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return err(invalid_text(value));
    // "42" gives 0 * 10 + 4 = 4, then 4 * 10 + 2 = 42. Leading zeros are accepted, so "007" is
    // channel 7.
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return Channel(std::move(app), id);
}

}  // namespace wexel

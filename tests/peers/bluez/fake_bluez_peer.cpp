/*
 * Runs a private message bus and a mock BlueZ as child processes, and steers the mock from the
 * test with blocking D-Bus calls. Startup has a fixed order because each step needs the one
 * before: folder, daemon, printed address, mock, control connection, then a wait until org.bluez
 * has an owner. The control methods pack their arguments into a GVariant and go through one
 * helper, which throws when a call fails and otherwise hands back a reply that must be released.
 * The destructor copes with a half-built peer, so startup can return early and leave the cleanup
 * to it.
 */
#include "peers/bluez/fake_bluez_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fake_bluez {

namespace {

// Interface name used for the control calls, which go to the root object of org.bluez.
constexpr const char* kControl = "org.quillan.FakeBluez";

// Asks politely, polls for up to 200 x 10 ms, about two seconds, then kills. Waiting also reaps
// the child, so no zombie is left.
void stop_process(pid_t pid) {
  // Required guard: kill with 0 signals the caller's own process group, and with -1 every process
  // it may signal. Both values occur here, 0 for never started and -1 for a failed spawn.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Returns the child's pid, or -1 on failure. A negative descriptor means no redirection. The
// program needs a full path, because posix_spawn does not search PATH.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            int stdout_fd, int fd3) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) {
    // Output and errors share one file. The duplicates made in the child are not close-on-exec, so
    // they survive the exec while the parent's original descriptors close.
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 2);
  }
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
  std::vector<char*> args;
  // These pointers borrow the strings in argv, which outlive the spawn call; the cast only
  // satisfies the C signature.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  for (const auto& e : extra_env) env_strings.push_back(e);
  std::vector<char*> env;
  // Pointers are taken only once the list is complete, since a later push_back could move the
  // strings and leave them dangling.
  for (auto& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Copies the bytes into a floating variant, which the g_variant_new or builder call that receives
// it takes over.
GVariant* byte_array(const Bytes& b) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, b.data(), b.size(), 1);
}

}  // namespace

std::unique_ptr<FakeBluezPeer> FakeBluezPeer::start(std::string* error) {
  std::unique_ptr<FakeBluezPeer> peer(new FakeBluezPeer());
  char tmpl[] = "/tmp/fake-bluez-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    *error = "cannot create a temporary folder";
    return nullptr;
  }
  peer->dir_ = tmpl;
  const std::string log_path = peer->dir_ + "/peer.log";
  const int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    *error = "cannot create a pipe";
    return nullptr;
  }
  // The address goes to descriptor 3, where spawn places the pipe's write end. With --nofork the
  // daemon keeps the pid recorded here, so it can be stopped by that pid later.
  peer->daemon_pid_ = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                             "--address=unix:path=" + peer->dir_ + "/bus", "--print-address=3"},
                            {}, log_fd, pipe_fds[1]);
  // With the parent's write end closed, a daemon that dies without printing shows up as end of
  // file instead of a timeout.
  close(pipe_fds[1]);
  if (peer->daemon_pid_ <= 0) {
    close(pipe_fds[0]);
    if (log_fd >= 0) close(log_fd);
    *error = "cannot start dbus-daemon";
    return nullptr;
  }
  std::string line;
  pollfd pfd{pipe_fds[0], POLLIN, 0};
  // The address may arrive in pieces, so reading goes on until a newline. The five seconds apply
  // to each poll, not to the whole wait.
  while (line.find('\n') == std::string::npos && poll(&pfd, 1, 5000) > 0) {
    char buf[256];
    const ssize_t n = read(pipe_fds[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  if (line.find('\n') == std::string::npos) {
    if (log_fd >= 0) close(log_fd);
    *error = "dbus-daemon printed no address";
    return nullptr;
  }
  peer->address_ = line.substr(0, line.find('\n'));
  // Changes the test process's own environment, so clients opened here later reach the private
  // bus. It has to happen before any system bus connection is made, because GLib shares an
  // existing one.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", peer->address_.c_str(), 1);

  peer->mock_pid_ =
      spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", FAKE_BLUEZ_TEMPLATE},
            {"DBUS_SYSTEM_BUS_ADDRESS=" + peer->address_}, log_fd, -1);
  // The children hold their own copies of the log descriptor, so the parent no longer needs this
  // one.
  if (log_fd >= 0) close(log_fd);
  if (peer->mock_pid_ <= 0) {
    *error = "cannot start the fake BlueZ";
    return nullptr;
  }

  GError* gerror = nullptr;
  // The bus flag makes GLib send the Hello message that a bus expects first. A separate
  // connection, not the shared one from g_bus_get, can be closed later without cutting off the
  // code under test.
  peer->control_ = g_dbus_connection_new_for_address_sync(
      peer->address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &gerror);
  if (peer->control_ == nullptr) {
    *error = gerror->message;
    g_error_free(gerror);
    return nullptr;
  }
  // The test process must survive the bus going away.
  g_dbus_connection_set_exit_on_close(peer->control_, FALSE);
  // A running process is not yet a ready service, so the loop waits for the name to be owned: up
  // to 1000 rounds with 10 ms pauses, roughly ten seconds plus call time. A failed query counts as
  // not ready and is retried.
  for (int i = 0; i < 1000; ++i) {
    GVariant* owner = g_dbus_connection_call_sync(
        peer->control_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.bluez"), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    gboolean has = FALSE;
    if (owner != nullptr) {
      g_variant_get(owner, "(b)", &has);
      g_variant_unref(owner);
    }
    if (has) return peer;
    if (waitpid(peer->mock_pid_, nullptr, WNOHANG) == peer->mock_pid_) {
      // waitpid has just reaped this child, so its pid may be reused; zero keeps the destructor
      // from signalling a stranger.
      peer->mock_pid_ = 0;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  *error = "the fake BlueZ did not come up (see " + log_path + ")";
  return nullptr;
}

FakeBluezPeer::~FakeBluezPeer() {
  // Teardown runs against the start order: connection, mock, daemon, and last the folder that
  // holds the bus socket and the log.
  if (control_ != nullptr) {
    g_dbus_connection_close_sync(control_, nullptr, nullptr);
    g_object_unref(control_);
  }
  stop_process(mock_pid_);
  stop_process(daemon_pid_);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

// Sends one request and waits up to five seconds. The caller owns the returned variant and must
// unref it. A null reply type accepts any reply; a given type turns a mismatch into an error, and
// so into an exception.
GVariant* FakeBluezPeer::call(const char* method, GVariant* params, const GVariantType* reply) {
  GError* error = nullptr;
  GVariant* r = g_dbus_connection_call_sync(control_, "org.bluez", "/", kControl, method, params,
                                            reply, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (r == nullptr) {
    // Copied first, because freeing the error frees its message.
    std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error(std::string("fake BlueZ ") + method + ": " + text);
  }
  return r;
}

void FakeBluezPeer::add_sensor(const std::string& address, const std::string& name,
                               const Bytes& manufacturer, std::int16_t rssi,
                               const SensorOptions& options) {
  GVariantBuilder opts;
  g_variant_builder_init(&opts, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&opts, "{sv}", "advertiseService",
                        g_variant_new_boolean(options.advertise_service));
  GVariantBuilder roles;
  g_variant_builder_init(&roles, G_VARIANT_TYPE("as"));
  for (const auto& r : options.roles) g_variant_builder_add(&roles, "s", r.c_str());
  g_variant_builder_add(&opts, "{sv}", "roles", g_variant_builder_end(&roles));
  // The key is the role plus "Flags", so "motion" becomes "motionFlags". Roles missing from the
  // map send no key.
  for (const auto& [role, flags] : options.flags) {
    GVariantBuilder f;
    g_variant_builder_init(&f, G_VARIANT_TYPE("as"));
    for (const auto& flag : flags) g_variant_builder_add(&f, "s", flag.c_str());
    g_variant_builder_add(&opts, "{sv}", (role + "Flags").c_str(), g_variant_builder_end(&f));
  }
  // An unset optional sends no key at all, which the mock can tell apart from an empty byte array.
  if (options.status) g_variant_builder_add(&opts, "{sv}", "status", byte_array(*options.status));
  if (options.battery) {
    g_variant_builder_add(&opts, "{sv}", "battery", byte_array(*options.battery));
  }
  g_variant_builder_add(&opts, "{sv}", "resolveDelayMs",
                        g_variant_new_uint32(static_cast<guint32>(options.resolve_delay_ms)));
  // The @ marks take ready-made variants, and n is a signed 16-bit integer, matching rssi.
  g_variant_unref(call("AddSensor",
                       g_variant_new("(ss@ayn@a{sv})", address.c_str(), name.c_str(),
                                     byte_array(manufacturer), rssi, g_variant_builder_end(&opts)),
                       nullptr));
}

void FakeBluezPeer::set_behaviour(const std::string& address, const std::string& operation,
                                  const std::string& behaviour, int times) {
  g_variant_unref(
      call("SetBehaviour",
           g_variant_new("(sssi)", address.c_str(), operation.c_str(), behaviour.c_str(), times),
           nullptr));
}

void FakeBluezPeer::set_value(const std::string& address, const std::string& role,
                              const Bytes& value) {
  g_variant_unref(call("SetValue",
                       g_variant_new("(ss@ay)", address.c_str(), role.c_str(), byte_array(value)),
                       nullptr));
}

bool FakeBluezPeer::notify(const std::string& address, const std::string& role,
                           const Bytes& value) {
  // Asking for "(b)" guarantees the shape that g_variant_get unpacks below.
  GVariant* r =
      call("Notify", g_variant_new("(ss@ay)", address.c_str(), role.c_str(), byte_array(value)),
           G_VARIANT_TYPE("(b)"));
  gboolean sent = FALSE;
  g_variant_get(r, "(b)", &sent);
  g_variant_unref(r);
  return sent;
}

void FakeBluezPeer::notify_timed(const std::string& address, const std::string& role,
                                 const Bytes& value) {
  g_variant_unref(call("NotifyTimed",
                       g_variant_new("(ss@ay)", address.c_str(), role.c_str(), byte_array(value)),
                       nullptr));
}

void FakeBluezPeer::drop_connection(const std::string& address) {
  g_variant_unref(call("DropConnection", g_variant_new("(s)", address.c_str()), nullptr));
}

void FakeBluezPeer::remove_sensor(const std::string& address) {
  g_variant_unref(call("RemoveSensor", g_variant_new("(s)", address.c_str()), nullptr));
}

std::vector<std::string> FakeBluezPeer::log() {
  GVariant* r = call("Log", nullptr, G_VARIANT_TYPE("(as)"));
  GVariant* lines = g_variant_get_child_value(r, 0);
  std::vector<std::string> out;
  gsize n = 0;
  // Only the array is newly allocated; the strings belong to the variant, so they are copied
  // before it is released.
  const gchar** items = g_variant_get_strv(lines, &n);
  for (gsize i = 0; i < n; ++i) out.emplace_back(items[i]);
  g_free(items);
  g_variant_unref(lines);
  g_variant_unref(r);
  return out;
}

void FakeBluezPeer::clear_log() { g_variant_unref(call("ClearLog", nullptr, nullptr)); }

std::vector<std::string> FakeBluezPeer::log_starting(const std::string& prefix) {
  std::vector<std::string> out;
  for (auto& line : log()) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. An empty prefix keeps every line.
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

}  // namespace fake_bluez

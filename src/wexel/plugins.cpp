// The shell's built-in modules: application facts, events, paths, the web view's zoom and
// the closing of resources. Window, menu, tray and image calls are not supported here.
#include "wexel/plugins.h"

#include <glib.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "wexel/core.h"
#include "wexel/plugin_support.h"
#include "wexel/plugin_texts.h"
#include "wexel/text.h"

namespace wexel::plugins {

namespace {

using Handler = void (*)(Invoke&);

// Rejecting here matters because the page would otherwise wait for a reply to a command that has
// no handler.
void not_supported(Invoke& invoke) {
  invoke.responder->reject(format_text(texts::kNotSupported, {invoke.request.cmd}));
}

// ---- app

void app_name(Invoke& i) { i.responder->resolve(Json(i.app.package_info().name)); }
void app_version(Invoke& i) {
  i.responder->resolve(Json(i.app.package_info().version.to_string()));
}
void app_identifier(Invoke& i) { i.responder->resolve(Json(i.app.config().identifier)); }
void app_wexel_version(Invoke& i) { i.responder->resolve(Json(std::string(kWexelVersion))); }
// The application runs as one executable, not from an installer's package.
void app_bundle_type(Invoke& i) { i.responder->resolve(Json(nullptr)); }

// ---- event

bool valid_event_name(std::string_view name) {
  // The loop below would accept an empty name, so it is refused first.
  if (name.empty()) return false;
  for (char c : name) {
    // The ranges are spelled out so that the result depends neither on the locale nor on the sign
    // of `char`. "user:saved-1" passes; "user saved" fails at the space.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> event_arg(Invoke& i) {
  auto event = string_arg(i, "event");
  // The error from string_arg already names the key and the command, so it is passed on as it is.
  if (!event) return event;
  if (!valid_event_name(*event)) return err(std::string(texts::kInvalidEventName));
  return event;
}

OrderedJson payload_arg(Invoke& i) {
  const Json& args = json_args(i);
  const auto it = args.find("payload");
  // A missing payload becomes null. Dumping and parsing again carries the value from one JSON type
  // to the other.
  return it == args.end() ? OrderedJson(nullptr) : OrderedJson::parse(it->dump());
}

std::string js(const Json& value) {
  // Yields compact JSON that can stand as a literal in a script. Invalid UTF-8 is replaced,
  // because the default handler would throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A page listener that hands each event to the page callback `handler`, in order.
void event_listen(Invoke& i) {
  // One counter serves every window in the process, so two listeners do not share an id; it is
  // atomic because calls may overlap.
  static std::atomic<std::uint64_t> next_id{1};
  auto event = event_arg(i);
  if (!event) return i.responder->reject(event.error());
  const Json& args = json_args(i);
  const auto handler = args.find("handler");
  // Only a whole number is accepted, so what goes into the script below is plain digits.
  const auto callback = handler == args.end() ? std::nullopt : whole_number(*handler);
  if (!callback)
    return i.responder->reject(
        invalid_args(i, "handler", format_text(texts::kWrongType, {"a callback id"})));
  const auto id = next_id++;
  // The page keeps a map from listener id to the event name and the value I.listen returned, which
  // event_unlisten needs later. `n` belongs to one listener and numbers its messages from 0. With
  // callback 7 and id 3, the first event calls I.channel(7, 0, {event, id: 3, payload}) and the
  // second passes 1.
  const std::string script =
      "(function(){var I=window.__WEXEL_INTERNALS__;if(!I)return;var n=0;"
      "var L=window.__WEXEL_EVENT_LISTENERS__||(window.__WEXEL_EVENT_LISTENERS__=new Map());"
      "L.set(" +
      std::to_string(id) + ",[" + js(Json(*event)) + ",I.listen(" + js(Json(*event)) +
      ",function(e){I.channel(" + std::to_string(*callback) +
      ",n++,{event:e.event,id:" + std::to_string(id) + ",payload:e.payload});})]);})();";
  // The script goes to the calling window only, so the listener lives in that page. The id is sent
  // back only once delivery has succeeded.
  if (auto s = i.app.core()->deliver_script(i.request.caller.window_label, script); !s)
    return i.responder->reject(s.error());
  i.responder->resolve(Json(id));
}

void event_unlisten(Invoke& i) {
  auto event = event_arg(i);
  if (!event) return i.responder->reject(event.error());
  const Json& args = json_args(i);
  const auto found = args.find("eventId");
  // This is the id that event_listen answered with, not the callback id.
  const auto id = found == args.end() ? std::nullopt : whole_number(*found);
  if (!id)
    return i.responder->reject(
        invalid_args(i, "eventId", format_text(texts::kWrongType, {"an id"})));
  // Looks up the stored name and handle by id, so the `event` argument is validated but does not
  // choose what is removed. An id the page does not know changes nothing, which makes a repeated
  // unlisten harmless.
  const std::string script =
      "(function(){var I=window.__WEXEL_INTERNALS__;var L=window.__WEXEL_EVENT_LISTENERS__;"
      "var e=L&&L.get(" +
      std::to_string(*id) + ");if(I&&e){I.unlisten(e[0],e[1]);L.delete(" + std::to_string(*id) +
      ");}})();";
  (void)i.app.core()->deliver_script(i.request.caller.window_label, script);
  // The delivery result is dropped above, so the page gets null even if its window could not be
  // reached.
  i.responder->resolve(Json(nullptr));
}

void event_emit(Invoke& i) {
  auto event = event_arg(i);
  if (!event) return i.responder->reject(event.error());
  // payload_arg supplies null when the page sent no payload, so an event without data is still
  // emitted.
  if (auto s = i.app.emit(*event, payload_arg(i)); !s) return i.responder->reject(s.error());
  i.responder->resolve(Json(nullptr));
}

// The target is a window label, or {kind, label} with kind "Any" for every window.
void event_emit_to(Invoke& i) {
  auto event = event_arg(i);
  if (!event) return i.responder->reject(event.error());
  const Json& args = json_args(i);
  const auto target = args.find("target");
  std::string label;
  bool any = false;
  // Gives null when the target is missing, is not an object, or holds no string under the key, so
  // the chain below needs no checks of its own.
  auto member = [&](const char* key) -> const Json* {
    if (target == args.end() || !target->is_object()) return nullptr;
    const auto it = target->find(key);
    return it != target->end() && it->is_string() ? &*it : nullptr;
  };
  // The order decides: a plain string is a label, then kind "Any" wins over a label beside it, and
  // any other kind is ignored. {"kind":"Window","label":"main"} therefore goes to "main".
  if (target != args.end() && target->is_string()) {
    label = target->get<std::string>();
  } else if (const Json* kind = member("kind"); kind && *kind == "Any") {
    any = true;
  } else if (const Json* l = member("label")) {
    label = l->get<std::string>();
  } else {
    return i.responder->reject(
        invalid_args(i, "target", format_text(texts::kWrongType, {"a window label"})));
  }
  auto s = any ? i.app.emit(*event, payload_arg(i)) : i.app.emit_to(label, *event, payload_arg(i));
  if (!s) return i.responder->reject(s.error());
  i.responder->resolve(Json(nullptr));
}

// ---- path

std::filesystem::path env_dir(const char* variable, const char* fallback_under_home) {
  // An unset, empty or relative variable falls back to the home folder: XDG_CACHE_HOME=/var/c
  // gives /var/c, while "c" gives .cache under home.
  if (const char* v = std::getenv(variable); v && *v && std::filesystem::path(v).is_absolute())
    return v;
  return std::filesystem::path(g_get_home_dir()) / fallback_under_home;
}

std::filesystem::path special_dir(GUserDirectory which) {
  const char* d = g_get_user_special_dir(which);
  // GLib returns null for a folder that is not configured. The empty path passes that on, and
  // path_resolve_directory turns it into an error.
  return d ? std::filesystem::path(d) : std::filesystem::path();
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  // Linux exposes the running program as this link, so the result does not depend on the working
  // directory or on how the program was started.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

// Base directories by name; the page may also send their position in this list (from 1).
Result<std::filesystem::path> base_directory(const AppHandle& app, std::string_view name) {
  // Two outcomes mean failure to the caller: an error for an unknown name, and an empty path for a
  // known directory without a location. Check both before appending anything.
  const std::string& id = app.config().identifier;
  if (name == "Audio") return special_dir(G_USER_DIRECTORY_MUSIC);
  if (name == "Cache") return env_dir("XDG_CACHE_HOME", ".cache");
  if (name == "Config") return env_dir("XDG_CONFIG_HOME", ".config");
  if (name == "Data" || name == "LocalData") return env_dir("XDG_DATA_HOME", ".local/share");
  if (name == "Document") return special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "Download") return special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "Picture") return special_dir(G_USER_DIRECTORY_PICTURES);
  if (name == "Public") return special_dir(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "Video") return special_dir(G_USER_DIRECTORY_VIDEOS);
  if (name == "Resource" || name == "Executable") return executable_dir();
  if (name == "Temp") return std::filesystem::temp_directory_path();
  if (name == "AppConfig") return env_dir("XDG_CONFIG_HOME", ".config") / id;
  if (name == "AppData" || name == "AppLocalData") return app.app_data_dir();
  if (name == "AppCache") return env_dir("XDG_CACHE_HOME", ".cache") / id;
  if (name == "AppLog") return app.app_log_dir();
  if (name == "Desktop") return special_dir(G_USER_DIRECTORY_DESKTOP);
  if (name == "Font") return env_dir("XDG_DATA_HOME", ".local/share") / "fonts";
  if (name == "Home") return std::filesystem::path(g_get_home_dir());
  if (name == "Runtime") {
    // Unlike the cache, config and data folders, this one has no fallback under home, so an unset
    // or empty variable is an error.
    if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) return std::filesystem::path(r);
    return err(format_text(texts::kUnknownDirectory, {name}));
  }
  if (name == "Template") return special_dir(G_USER_DIRECTORY_TEMPLATES);
  return err(format_text(texts::kUnknownDirectory, {name}));
}

// The order is part of the contract with the page: 1 is "Audio", 12 is "Temp" and 23 is
// "Template". Moving or inserting a name changes what the later numbers mean, and each name here
// needs a branch in base_directory.
constexpr std::string_view kDirectoryNames[] = {
    "Audio",  "Cache",   "Config",     "Data", "LocalData", "Document", "Download",     "Picture",
    "Public", "Video",   "Resource",   "Temp", "AppConfig", "AppData",  "AppLocalData", "AppCache",
    "AppLog", "Desktop", "Executable", "Font", "Home",      "Runtime",  "Template"};

std::string normal_text(const std::filesystem::path& p) {
  // Works on the text alone, without touching the disk or following links. "a/b/../c/" first
  // becomes "a/c/", then loses its trailing slash to give "a/c". An empty path becomes ".", and
  // "/" is kept because it has no relative part.
  auto n = p.lexically_normal();
  if (n.empty()) return ".";
  if (n.has_relative_path() && !n.has_filename()) n = n.parent_path();
  return n.string();
}

Result<std::filesystem::path> joined(Invoke& i) {
  const Json& args = json_args(i);
  const auto paths = args.find("paths");
  if (paths == args.end() || !paths->is_array())
    return err(invalid_args(i, "paths", format_text(texts::kWrongType, {"a list of paths"})));
  std::filesystem::path out;
  for (const auto& p : *paths) {
    if (!p.is_string())
      return err(invalid_args(i, "paths", format_text(texts::kWrongType, {"strings"})));
    // Appending an absolute path replaces what came before: "/a" then "b" gives "/a/b", but "/a"
    // then "/b" gives "/b".
    out /= p.get<std::string>();
  }
  return out;
}

void path_resolve_directory(Invoke& i) {
  const Json& args = json_args(i);
  const auto d = args.find("directory");
  std::string name;
  // A string is taken unchecked, since base_directory rejects unknown names. A number must be from
  // 1 to 23, so the index below stays inside the array.
  if (d != args.end() && d->is_string()) {
    name = d->get<std::string>();
  } else if (auto n = d == args.end() ? std::nullopt : whole_number(*d);
             n && *n >= 1 && *n <= std::size(kDirectoryNames)) {
    name = kDirectoryNames[*n - 1];
  } else {
    return i.responder->reject(
        invalid_args(i, "directory", format_text(texts::kWrongType, {"a base directory"})));
  }
  auto base = base_directory(i.app, name);
  if (!base) return i.responder->reject(base.error());
  // An empty base would let the page's relative part pass for a full answer, so it is refused
  // before joining.
  if (base->empty()) return i.responder->reject(format_text(texts::kUnknownDirectory, {name}));
  std::filesystem::path out = *base;
  // `path` is optional, and a value that is not a string is ignored rather than refused.
  if (auto p = args.find("path"); p != args.end() && p->is_string()) out /= p->get<std::string>();
  i.responder->resolve(Json(normal_text(out)));
}

void path_join(Invoke& i) {
  auto p = joined(i);
  if (!p) return i.responder->reject(p.error());
  i.responder->resolve(Json(normal_text(*p)));
}

void path_resolve(Invoke& i) {
  auto p = joined(i);
  if (!p) return i.responder->reject(p.error());
  std::error_code ec;
  // A relative result is completed from the process's working directory. Links are not followed
  // and the path need not exist.
  auto absolute = std::filesystem::absolute(*p, ec);
  if (ec) return i.responder->reject(ec.message());
  i.responder->resolve(Json(normal_text(absolute)));
}

void path_normalize(Invoke& i) {
  auto p = string_arg(i, "path");
  if (!p) return i.responder->reject(p.error());
  i.responder->resolve(Json(normal_text(*p)));
}

void path_dirname(Invoke& i) {
  auto p = string_arg(i, "path");
  if (!p) return i.responder->reject(p.error());
  // Normalizing first removes a trailing slash, so "/a/b/" gives "/a" and not "/a/b".
  std::filesystem::path path(normal_text(*p));
  // The root and a single relative name such as "b" are refused, while "/a" has the parent "/".
  // The error quotes the path as it was sent.
  if (!path.has_relative_path() || !path.has_parent_path())
    return i.responder->reject(format_text(texts::kNoParent, {*p}));
  i.responder->resolve(Json(path.parent_path().string()));
}

void path_basename(Invoke& i) {
  auto p = string_arg(i, "path");
  if (!p) return i.responder->reject(p.error());
  const std::filesystem::path path(normal_text(*p));
  // The root is the case refused here, as it has no last component to return.
  if (!path.has_relative_path()) return i.responder->reject(format_text(texts::kNoFileName, {*p}));
  std::string base = path.filename().string();
  const Json& args = json_args(i);
  if (auto ext = args.find("ext"); ext != args.end() && ext->is_string()) {
    std::string e = ext->get<std::string>();
    // The page may send the extension with or without its dot: "txt" and ".txt" both turn
    // "notes.txt" into "notes".
    if (!e.empty() && e.front() != '.') e.insert(e.begin(), '.');
    // The name must be longer than the extension, so a file called ".txt" keeps its name instead
    // of becoming empty.
    if (base.size() > e.size() && base.compare(base.size() - e.size(), e.size(), e) == 0)
      base.resize(base.size() - e.size());
  }
  i.responder->resolve(Json(base));
}

void path_extname(Invoke& i) {
  auto p = string_arg(i, "path");
  if (!p) return i.responder->reject(p.error());
  const auto ext = std::filesystem::path(*p).extension().string();
  // A length of 0 means no extension and 1 means only a dot, as in "name.". The last extension
  // counts, so "a.tar.gz" gives "gz", and a leading dot alone, as in ".profile", starts none.
  if (ext.size() < 2) return i.responder->reject(format_text(texts::kNoExtension, {*p}));
  i.responder->resolve(Json(ext.substr(1)));
}

void path_is_absolute(Invoke& i) {
  auto p = string_arg(i, "path");
  if (!p) return i.responder->reject(p.error());
  i.responder->resolve(Json(std::filesystem::path(*p).is_absolute()));
}

// ---- webview

void webview_set_zoom(Invoke& i) {
  const Json& args = json_args(i);
  const auto v = args.find("value");
  if (v == args.end() || !v->is_number())
    return i.responder->reject(
        invalid_args(i, "value", format_text(texts::kWrongType, {"a number"})));
  const double factor = v->get<double>();
  // Zero, negative and non-finite factors are stopped before they reach the host. The value's own
  // JSON text goes into the error.
  if (!std::isfinite(factor) || factor <= 0)
    return i.responder->reject(format_text(texts::kInvalidZoom, {v->dump()}));
  const auto host = i.app.core()->page_host();
  // The host can be null, so it is tested before use and reported like a missing window.
  if (!host)
    return i.responder->reject(
        format_text(texts::kWindowNotFound, {i.request.caller.window_label}));
  if (auto s = host->set_zoom(i.request.caller.window_label, factor); !s)
    return i.responder->reject(s.error());
  i.responder->resolve(Json(nullptr));
}

// ---- resources

void resources_close(Invoke& i) {
  auto rid = rid_arg(i);
  if (!rid) return i.responder->reject(rid.error());
  // The table reports false for an id that was never given out or is already closed, so a second
  // close is an error for the page.
  if (!resource_table(i.app).close(*rid))
    return i.responder->reject(format_text(texts::kInvalidResource, {std::to_string(*rid)}));
  i.responder->resolve(Json(nullptr));
}

const std::map<std::string_view, std::map<std::string_view, Handler>>& modules() {
  // Built once, on first use. The string_view keys are sound because they point at literals, which
  // last as long as the program; keys built at run time would dangle. The modules with empty
  // tables are listed on purpose, so that handle_builtin claims their commands and answers them as
  // not supported.
  static const std::map<std::string_view, std::map<std::string_view, Handler>> table = {
      {"app",
       {{"name", app_name},
        {"version", app_version},
        {"identifier", app_identifier},
        {"wexel_version", app_wexel_version},
        {"bundle_type", app_bundle_type}}},
      {"event",
       {{"listen", event_listen},
        {"unlisten", event_unlisten},
        {"emit", event_emit},
        {"emit_to", event_emit_to}}},
      {"path",
       {{"resolve_directory", path_resolve_directory},
        {"join", path_join},
        {"resolve", path_resolve},
        {"normalize", path_normalize},
        {"dirname", path_dirname},
        {"basename", path_basename},
        {"extname", path_extname},
        {"is_absolute", path_is_absolute}}},
      {"webview", {{"set_webview_zoom", webview_set_zoom}}},
      {"resources", {{"close", resources_close}}},
      {"window", {}},
      {"menu", {}},
      {"tray", {}},
      {"image", {}},
  };
  return table;
}

}  // namespace

bool handle_builtin(std::string_view plugin, std::string_view command, Invoke& invoke) {
  const auto module = modules().find(plugin);
  // False means the module is not built in and the call has not been answered, so replying is
  // still up to the caller. True means the call was taken here, even if it was rejected, and the
  // caller must not answer it again.
  if (module == modules().end()) return false;
  if (const auto h = module->second.find(command); h != module->second.end()) {
    h->second(invoke);
  } else {
    // Every other command of a built-in module: one clear answer instead of "not found".
    not_supported(invoke);
  }
  return true;
}

}  // namespace wexel::plugins

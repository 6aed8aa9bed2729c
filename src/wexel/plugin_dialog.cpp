// The dialog plug-in: native open and save dialogs. Whatever the user picks joins the
// file-access scope for the rest of the run.
#include "wexel/plugin_dialog.h"

#include <cstdlib>
#include <filesystem>

#include "wexel/core.h"
#include "wexel/plugin_support.h"
#include "wexel/plugin_texts.h"
#include "wexel/plugins.h"
#include "wexel/text.h"

namespace wexel::plugins {

namespace {

// Replaces the page's alert and confirm with the plug-in's message commands: an alert
// returns at once, a confirm returns a promise of the answer.
constexpr const char* kDialogPageScript = R"JS(
const invoke = (cmd, message) =>
  window.__WEXEL_INTERNALS__.invoke(cmd, { message: message === undefined ? "" : String(message) });
window.alert = function (message) {
  invoke("plugin:dialog|message", message).catch(() => {});
};
window.confirm = function (message) {
  return invoke("plugin:dialog|confirm", message);
};
)JS";

// Turns the page's open and save calls into a file dialog and its outcome into an answer for the
// page. The options are checked into a request first; the answer then comes either from the
// environment preset or from the native chooser, and both routes end in the same function, which
// widens the file-access scope before it resolves the call. A cancelled dialog is a successful
// call with the value null, while malformed options or a missing window reject it.
Result<FileDialogRequest> parse_request(const Invoke& invoke, bool save) {
  FileDialogRequest r;
  r.save = save;
  const Json& args = json_args(invoke);
  const auto it = args.find("options");
  if (it == args.end() || it->is_null()) return r;
  const Json& o = *it;
  auto bad = [&](std::string_view what) {
    return err(invalid_args(invoke, "options", format_text(texts::kWrongType, {what})));
  };
  if (!o.is_object()) return bad("an object");
  // Both helpers return whether the option is acceptable, not whether it is present: a missing or
  // null option gives true and leaves the default in place, and only a wrong type gives false. So
  // {"multiple": null} keeps false, while {"multiple": "yes"} is rejected.
  auto text = [&](const char* key, std::string& out) {
    const auto v = o.find(key);
    if (v == o.end() || v->is_null()) return true;
    if (!v->is_string()) return false;
    out = v->get<std::string>();
    return true;
  };
  auto flag = [&](const char* key, bool& out) {
    const auto v = o.find(key);
    if (v == o.end() || v->is_null()) return true;
    if (!v->is_boolean()) return false;
    out = v->get<bool>();
    return true;
  };
  if (!text("title", r.title) || !text("defaultPath", r.default_path))
    return bad("title and defaultPath as strings");
  if (!flag("multiple", r.multiple) || !flag("directory", r.directory))
    return bad("multiple and directory as booleans");
  if (auto f = o.find("filters"); f != o.end() && !f->is_null()) {
    if (!f->is_array()) return bad("filters as a list");
    for (const auto& entry : *f) {
      const auto name = entry.is_object() ? entry.find("name") : entry.end();
      const auto exts = entry.is_object() ? entry.find("extensions") : entry.end();
      // The order of these tests matters: name and exts are dereferenced only after the tests to
      // their left have shown that the entry is an object and has the member.
      if (!entry.is_object() || name == entry.end() || !name->is_string() || exts == entry.end() ||
          !exts->is_array())
        return bad("filters of {name, extensions}");
      DialogFilter filter{name->get<std::string>(), {}};
      for (const auto& e : *exts) {
        if (!e.is_string()) return bad("extensions as strings");
        filter.extensions.push_back(e.get<std::string>());
      }
      r.filters.push_back(std::move(filter));
    }
  }
  return r;
}

// Adds the picked paths to the file-access scope and answers the page.
void answer(const AppHandle& app, const std::shared_ptr<Responder>& responder,
            const FileDialogRequest& request, DialogAnswer picked) {
  if (!picked || picked->empty()) return responder->resolve(Json(nullptr));
  Json paths = Json::array();
  FsScope& scope = fs_scope(app);
  for (const auto& p : *picked) {
    std::error_code ec;
    // Two forms of the path are used: the resolved one enters the scope, and the absolute one goes
    // back to the page. A path that fails either step is skipped, so the page is not told of a
    // path that was not allowed.
    const auto absolute = std::filesystem::absolute(p, ec);
    if (ec) continue;
    const auto resolved = FsScope::resolve(absolute.string());
    if (!resolved) continue;
    // What is on disk counts as well as the request, so a directory is allowed as a directory even
    // if folders were not asked for. A save request ignores the directory option.
    if ((!request.save && request.directory) || std::filesystem::is_directory(*resolved, ec))
      scope.allow_directory(*resolved);
    else
      scope.allow_file(*resolved);
    paths.push_back(absolute.string());
  }
  // If every path was skipped, the page sees the same null as for a cancelled dialog.
  if (paths.empty()) return responder->resolve(Json(nullptr));
  // The shape of the answer follows the request, not the number of paths: with multiple set, one
  // picked file still comes as a list of one, and a save gives a single string even if multiple
  // was sent.
  if (!request.save && request.multiple) return responder->resolve(paths);
  responder->resolve(paths.front());
}

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  std::string init_script() const override { return kDialogPageScript; }

  bool handle(std::string_view command, Invoke& invoke) override {
    if (command == "save" || command == "open") {
      pick(invoke, command == "save");
      return true;
    }
    // These commands are known but answered with a rejection. The page script's alert swallows it;
    // its confirm passes it on through the promise.
    if (command == "message" || command == "confirm" || command == "ask") {
      invoke.responder->reject(format_text(texts::kNotSupported, {invoke.request.cmd}));
      return true;
    }
    return false;
  }

 private:
  static void pick(Invoke& invoke, bool save) {
    // Parsing comes before the preset, so wrong options are rejected in preset runs too, and the
    // preset comes before the window check, so it works without a window.
    auto request = parse_request(invoke, save);
    if (!request) return invoke.responder->reject(request.error());
    if (auto preset = preset_dialog_answer())
      return answer(invoke.app, invoke.responder, *request, std::move(*preset));
    const auto host = invoke.app.core()->page_host();
    if (!host || !host->has_window()) return invoke.responder->reject(texts::kNoWindowForDialog);
    // The callback may run after this call has returned, so it holds its own copies of the app
    // handle, the responder and the request instead of referring to invoke.
    show_file_dialog(*request,
                     [app = invoke.app, responder = invoke.responder, r = *request](
                         DialogAnswer picked) { answer(app, responder, r, std::move(picked)); });
  }
};

}  // namespace

// The two layers of optional differ in meaning: an empty outer one means that no preset exists and
// a real dialog is due, an empty inner one that the preset is a cancelled dialog.
std::optional<DialogAnswer> preset_dialog_answer() {
  const char* value = std::getenv(kDialogAnswerVariable);
  if (!value) return std::nullopt;
  const std::string text(value);
  if (text.empty()) return DialogAnswer{};
  // Parsing without exceptions gives a discarded value on failure, which is neither null, string
  // nor array, so plain text falls through to the last line: /tmp/a.txt is not JSON and is taken
  // as the path itself. Text that parses as another type, such as 12, ends there too.
  const Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_null()) return DialogAnswer{};
  if (parsed.is_string()) return DialogAnswer{std::vector<std::string>{parsed.get<std::string>()}};
  if (parsed.is_array()) {
    std::vector<std::string> paths;
    for (const auto& p : parsed)
      if (p.is_string()) paths.push_back(p.get<std::string>());
    return DialogAnswer{std::move(paths)};
  }
  return DialogAnswer{std::vector<std::string>{text}};
}

std::unique_ptr<Plugin> dialog() { return std::make_unique<DialogPlugin>(); }

}  // namespace wexel::plugins

// A headless application with the real authority and the shell's plug-ins, in a private
// data directory; calls go through the shell exactly as the window sends them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/authority.h"
#include "wexel/headless.h"
#include "wexel/plugins.h"

namespace quillan_test {

// The outcome of one call reduced to what tests compare. The value stays JSON null when the reply
// was not declared as JSON.
struct Reply {
  int status = 0;
  wexel::Json value;  // the JSON reply, or the error text
  bool ok() const { return status == 200; }
  // Falls back to the serialized value, so a failed check can print any reply; a null value gives
  // the text "null".
  std::string error() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

// Parses without exceptions: a malformed body gives a discarded value that fails the test's
// comparison instead of throwing out of it.
inline Reply to_reply(const wexel::IpcReply& r) {
  Reply out;
  out.status = r.status;
  if (r.content_type == "application/json")
    out.value = wexel::Json::parse(r.body.begin(), r.body.end(), nullptr, false);
  return out;
}

// GoogleTest builds a new fixture object for each test, so each test starts with an empty data
// directory and its own application.
class PluginFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/quillan-plugins-XXXXXX";
    root = mkdtemp(tmpl);
    // Resolves symbolic links, so paths built from root can be compared as text with those the
    // system reports, such as the targets under /proc/self/fd.
    root = std::filesystem::canonical(root);
    // Set before the application is built, because the environment belongs to the whole process.
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    unsetenv("WEXEL_DIALOG_ANSWER");
    wexel::Context ctx;
    ctx.config.identifier = "com.example.plugins";
    ctx.package_info.name = "Quillan";
    ctx.package_info.version = *wexel::parse_semver("0.159.0");
    ctx.authority = std::move(orvik_lib::config::make_runtime_authority()).value();
    app = wexel::make_headless_app(std::move(ctx));
    ASSERT_TRUE(app.register_plugin(wexel::plugins::dialog()));
    ASSERT_TRUE(app.register_plugin(wexel::plugins::fs()));
    ASSERT_TRUE(app.register_plugin(wexel::plugins::store()));
    data_dir = root / "data" / "com.example.plugins";
  }

  void TearDown() override {
    // Lets background saves finish, for at most five seconds, before their folder is removed.
    app.runtime().wait_idle(std::chrono::seconds(5));
    unsetenv("WEXEL_DIALOG_ANSWER");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  wexel::InvokeRequest request(std::string cmd, wexel::Payload body, std::string window = "main",
                               std::string origin = "wexel://localhost") {
    wexel::InvokeRequest r;
    r.cmd = std::move(cmd);
    r.body = std::move(body);
    r.caller = {std::move(window), std::move(origin)};
    return r;
  }

  Reply call(const std::string& cmd, wexel::Json args = wexel::Json::object(),
             const std::string& window = "main", const std::string& origin = "wexel://localhost") {
    return to_reply(wexel::call_headless(app, request(cmd, std::move(args), window, origin)));
  }

  Reply call_raw(const std::string& cmd, wexel::Bytes body,
                 std::map<std::string, std::string> headers) {
    auto r = request(cmd, std::move(body));
    r.headers = std::move(headers);
    // Assigned after the caller's headers, so it wins over a content type given there.
    r.headers["content-type"] = "application/octet-stream";
    return to_reply(wexel::call_headless(app, std::move(r)));
  }

  // Picks `path` in a save dialog answered by the preset setting.
  Reply pick_for_saving(const std::filesystem::path& path) {
    // Set just around the call, so that later dialogs do not inherit the answer.
    setenv("WEXEL_DIALOG_ANSWER", path.c_str(), 1);
    auto r = call("plugin:dialog|save", {{"options", {{"defaultPath", path.filename().string()}}}});
    unsetenv("WEXEL_DIALOG_ANSWER");
    return r;
  }

  static std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void write_file(const std::filesystem::path& p, const std::string& text) {
    // Lets a test place a file before the application has created the data directory.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

  std::filesystem::path root;
  std::filesystem::path data_dir;
  wexel::AppHandle app;
};

}  // namespace quillan_test

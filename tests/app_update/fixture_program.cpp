// A stand-in executable for install tests; built twice with different texts. Started with an
// update server it updates itself as the application does: it checks the server, replaces the
// file it was started from with the package and starts that again.
//
//   fixture                                   prints its text
//   fixture <server> <public key> [<folder>]  prints its text, then updates itself; with a
//                                             folder, it makes <folder>/ready after the check
//                                             and installs only once <folder>/go exists
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app_update/commands.h"
#include "app_update/updater.h"

namespace {

namespace fs = std::filesystem;
using namespace orvik_lib::app_update;

int update_itself(const std::string& server, const std::string& pubkey, const char* folder) {
  wexel::AppConfig config;
  config.plugins["updater"] = {{"pubkey", pubkey}};
  PendingUpdate pending;
  auto found = check_for_update(config, "0.159.0", pending, server, "quillan", 5000,
                                [](std::string_view) {});
  if (!found || found->is_null()) {
    std::printf("no update: %s\n", found ? "none offered" : found.error().c_str());
    return 1;
  }
  if (folder) {
    std::ofstream(fs::path(folder) / "ready").put('\n');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(fs::path(folder) / "go") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  InstallHooks hooks;
  hooks.send = [](const wexel::OrderedJson&) -> wexel::Status { return {}; };
  hooks.log = [](std::string_view) {};
  hooks.target = running_executable;
  // Starts the file that was replaced, as the application does.
  const auto started_from = running_executable();
  hooks.restart = [&]() -> wexel::Status {
    if (!started_from) return wexel::err(started_from.error());
    std::fflush(stdout);
    const std::string path = started_from->string();
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    ::execv(path.c_str(), argv);
    return wexel::err("restart failed");
  };
  auto installed = install_update(pending, hooks);
  std::printf("install failed: %s\n", installed ? "returned" : installed.error().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::puts(QUILLAN_FIXTURE_TEXT);
  std::fflush(stdout);
  if (argc < 3) return 0;
  return update_itself(argv[1], argv[2], argc > 3 ? argv[3] : nullptr);
}

#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app_update/pending_update.h"
#include "wexel/app.h"

namespace orvik_lib::app_update {

// Whether the configuration's plug-in settings carry a non-blank updater public key.
bool updater_configured(const wexel::AppConfig& config);

// Builds the self-update plug-in (registered by the setup hook when configured).
std::unique_ptr<wexel::Plugin> make_updater_plugin();

wexel::Result<wexel::OrderedJson> app_update_check(const wexel::AppHandle& app,
                                                   PendingUpdate& pending,
                                                   const std::string& server,
                                                   const std::string& slug,
                                                   std::optional<std::uint64_t> timeout_ms);
// On success the application restarts and this never returns.
wexel::Result<wexel::OrderedJson> app_update_install(const wexel::AppHandle& app,
                                                     PendingUpdate& pending,
                                                     const wexel::Channel& on_event);

// ---- The command bodies with the application's parts passed in (tests inject them).

using UpdateLog = std::function<void(std::string_view message)>;

// The manifest request's time limit: 5000 ms when absent, else clamped to 1000..30000 ms.
std::chrono::milliseconds check_timeout(std::optional<std::uint64_t> timeout_ms);

// {"version", "currentVersion", "notes"}
wexel::OrderedJson update_check_result(const UpdateDescriptor& update);

wexel::Result<wexel::OrderedJson> check_for_update(
    const wexel::AppConfig& config, const std::string& current_version, PendingUpdate& pending,
    const std::string& server, const std::string& slug, std::optional<std::uint64_t> timeout_ms,
    const UpdateLog& log);

std::string format_installed_message(std::string_view version);

struct InstallHooks {
  // Delivers one progress message to the page; a failure is ignored.
  std::function<wexel::Status(const wexel::OrderedJson&)> send;
  UpdateLog log;
  // The executable that the package replaces.
  std::function<wexel::Result<std::filesystem::path>()> target;
  // Restarts the application; returns only on failure.
  std::function<wexel::Status()> restart;
  std::chrono::seconds stall_limit{30};
};

// Installs the pending update. Answers an error text on failure; when the restart hook
// returns success (only a test's hook does) it answers null.
wexel::Result<wexel::OrderedJson> install_update(PendingUpdate& pending, const InstallHooks& hooks);

}  // namespace orvik_lib::app_update

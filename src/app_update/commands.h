#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace orvik_lib::app_update

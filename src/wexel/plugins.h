// The shell's own plug-ins that the application registers, and the shell's built-in
// modules that the page reaches under the same "plugin:<name>|<command>" names.
#pragma once

#include <memory>
#include <string_view>

#include "wexel/app.h"

namespace wexel::plugins {

// Native open/save dialogs; also replaces window.alert and window.confirm.
std::unique_ptr<Plugin> dialog();
// File access from the page, within the allowed scope.
std::unique_ptr<Plugin> fs();
// Persistent key-value stores in JSON files under the data directory.
std::unique_ptr<Plugin> store();

// The version of this shell, as `plugin:app|wexel_version` reports it.
inline constexpr std::string_view kWexelVersion = "1.0.0";

// The built-in modules: app, event, path, webview, resources; window, menu, tray and image
// answer "not supported". Returns false when `plugin` names no built-in module or the
// module has no such command (main thread, after the permission check).
bool handle_builtin(std::string_view plugin, std::string_view command, Invoke& invoke);

}  // namespace wexel::plugins

// The shell's own plug-ins that the application registers.
#pragma once

#include <memory>

#include "wexel/app.h"

namespace wexel::plugins {

// Native open/save/message dialogs; also replaces window.alert and window.confirm.
std::unique_ptr<Plugin> dialog();
// File access from the page, within the allowed scope.
std::unique_ptr<Plugin> fs();
// Persistent key-value stores in JSON files under the data directory.
std::unique_ptr<Plugin> store();

}  // namespace wexel::plugins

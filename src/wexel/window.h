// The GTK window backend: one window with a web view per configured window.
#pragma once

#include <memory>
#include <string_view>

#include "wexel/result.h"

namespace wexel {

class AppCore;

// Initialises the toolkit (fails without a display). The application's identifier becomes the
// class and application id of its windows, which the desktop matches with its desktop entry
// and icon of the same name.
Status init_toolkit(std::string_view identifier);
// Creates the windows marked for creation, runs the setup hook, loads the pages and runs
// the main loop until the application exits. A failure ends the process
// ("Failed to setup app: {}").
void run_event_loop(const std::shared_ptr<AppCore>& core);

}  // namespace wexel

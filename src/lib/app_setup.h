#pragma once

#include "wexel/app.h"

namespace orvik_lib {

// Runs once when the application starts: the self-updater and the pending-update slot,
// except in the base edition.
wexel::Status app_setup(const wexel::AppHandle& app);

}  // namespace orvik_lib

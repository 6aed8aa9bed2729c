#pragma once

#include <functional>
#include <memory>

#include "wexel/app.h"

namespace orvik_lib {

// Builds the application and hands the main thread to the shell's event loop.
void run();

using ContextBuilder = std::function<wexel::Result<wexel::Context>(std::unique_ptr<wexel::Assets>)>;

// Runs `build` on the context thread (8 MiB stack) and waits for it. A failed or throwing
// build writes its cause and "the generated Wexel `Context` panicked during creation" to
// standard error and ends the process with status 101.
wexel::Context create_context(ContextBuilder build, std::unique_ptr<wexel::Assets> assets);

}  // namespace orvik_lib

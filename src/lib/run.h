#pragma once

namespace orvik_lib {

// Builds the application and hands the main thread to the shell's event loop.
void run();

}  // namespace orvik_lib

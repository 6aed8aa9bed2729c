#include "lib/run.h"

namespace orvik_lib {

void run() {}

}  // namespace orvik_lib

// The permission authority: which commands the page may call.
#pragma once

#include <memory>

#include "wexel/authority.h"

namespace orvik_lib::config {

std::unique_ptr<wexel::Authority> make_runtime_authority();

}  // namespace orvik_lib::config

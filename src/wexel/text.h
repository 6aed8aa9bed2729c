// Fills "{}" placeholders of a user-facing text in order.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace wexel {

std::string format_text(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace wexel

// Fills "{}" placeholders of a user-facing text in order.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace wexel {

std::string format_text(std::string_view pattern, std::initializer_list<std::string_view> args);

// Writes "wexel: <what> failed: <cause>" to standard error: for failures that have no
// caller to answer (a posted function, a task without a reply).
void log_error(std::string_view what, std::string_view cause);

}  // namespace wexel

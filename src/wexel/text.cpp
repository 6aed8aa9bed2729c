/*
 * Substitutes in a single pass, so a "{}" inside an argument is copied as text, not filled.
 */
#include "wexel/text.h"

#include <cstdio>

namespace wexel {

std::string format_text(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 32);
  auto arg = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // With no arguments left, "{}" stays: "{} of {}" given only "a" becomes "a of {}".
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && arg != args.end()) {
      out.append(*arg++);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

void log_error(std::string_view what, std::string_view cause) {
  // Lengths are passed because a string_view need not end in a null.
  std::fprintf(stderr, "wexel: %.*s failed: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(cause.size()), cause.data());
  std::fflush(stderr);
}

}  // namespace wexel

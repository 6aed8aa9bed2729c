/*
 * Finds the table row of a command name without hashing or allocating. An index built at compile
 * time groups the rows of kCommandSpecs by name length, so a lookup goes from the length to a few
 * candidates and compares their bytes.
 */
#include "lib/command_table.h"

#include <cstring>

namespace orvik_lib {

namespace {

constexpr std::size_t kLongestName = [] {
  std::size_t n = 0;
  for (const auto& c : kCommandSpecs) n = c.name.size() > n ? c.name.size() : n;
  return n;
}();
constexpr std::size_t kCandidatesPerLength = 3;
constexpr std::uint8_t kNone = 0xFF;

// For every name length, the rows whose names have that length.
using LengthIndex = std::array<std::array<std::uint8_t, kCandidatesPerLength>, kLongestName + 1>;

constexpr LengthIndex kByLength = [] {
  LengthIndex index{};
  for (auto& row : index) row.fill(kNone);
  for (std::size_t i = 0; i < kCommandSpecs.size(); ++i) {
    auto& row = index[kCommandSpecs[i].name.size()];
    std::size_t slot = 0;
    while (row[slot] != kNone) ++slot;  // past the end: not a constant expression
    row[slot] = static_cast<std::uint8_t>(i);
  }
  return index;
}();

}  // namespace

std::optional<std::size_t> match_command(std::string_view name) noexcept {
  // A name longer than the longest command has no index row; an empty one reaches row 0, which
  // holds nothing but kNone.
  if (name.size() >= kByLength.size()) return std::nullopt;
  for (const std::uint8_t i : kByLength[name.size()]) {
    if (i == kNone) break;
    if (std::memcmp(kCommandSpecs[i].name.data(), name.data(), name.size()) == 0) return i;
  }
  return std::nullopt;
}

}  // namespace orvik_lib

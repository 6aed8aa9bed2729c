// Keyed hashing and the perfect-hash lookup used by the compiled-in asset maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvik_lib::assets {

// The two 64-bit halves of a 128-bit SipHash output, in output order.
struct Hash128 {
  std::uint64_t h1 = 0;
  std::uint64_t h2 = 0;
  friend bool operator==(const Hash128&, const Hash128&) = default;
};

// SipHash-1-3 with 128-bit output.
Hash128 siphash13_128(std::uint64_t key0, std::uint64_t key1, std::span<const std::uint8_t> bytes);
Hash128 siphash13_128(std::uint64_t key0, std::uint64_t key1, std::string_view text);

// One displacement pair of a perfect-hash map.
struct Displacement {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

// The three 32-bit values a map derives from one key text.
struct KeyHashes {
  std::uint32_t g = 0;
  std::uint32_t f1 = 0;
  std::uint32_t f2 = 0;
};

// Hashes `text` keyed with 0 and the map key and splits the result into g, f1, f2.
KeyHashes key_hashes(std::uint64_t map_key, std::string_view text);

// The entry index a key with these hashes lands on under one displacement pair
// (wrapping 32-bit arithmetic).
std::uint32_t displaced_index(const KeyHashes& h, const Displacement& d, std::uint32_t entry_count);

// The only entry index `text` may be stored at, or nothing for an empty map.
std::optional<std::size_t> candidate_index(std::uint64_t map_key,
                                           std::span<const Displacement> displacements,
                                           std::size_t entry_count, std::string_view text);

// A perfect-hash map over static entries, each of which has a `std::string_view path`.
template <class Entry>
struct PerfectHashMap {
  std::uint64_t key = 0;
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;

  // The entry stored under exactly `text` (same length, same bytes), or nullptr.
  const Entry* find(std::string_view text) const {
    auto index = candidate_index(key, displacements, entries.size(), text);
    if (!index) return nullptr;
    const Entry& candidate = entries[*index];
    return candidate.path == text ? &candidate : nullptr;
  }
};

}  // namespace orvik_lib::assets

/*
 * Computes the keyed hash that places and finds entries in the perfect-hash maps. A key text is
 * hashed once, split into three values, and one of them picks a displacement pair that turns the
 * other two into an entry index. The table builder calls the same functions, so any change to the
 * arithmetic here invalidates tables already generated.
 */
#include "assets/perfect_hash.h"

#include <bit>
#include <cstring>

namespace orvik_lib::assets {
namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void compress(std::uint64_t m) {  // one compression round (the "1" of 1-3)
    v3 ^= m;
    round();
    v0 ^= m;
  }
  std::uint64_t finish() {  // three finalisation rounds (the "3" of 1-3)
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

// Shifts bytes in one by one, so the result doesn't depend on host byte order: 01 02 gives 0x0201.
// `n` must not exceed 8.
std::uint64_t load_le64(const std::uint8_t* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

Hash128 siphash13_128(std::uint64_t key0, std::uint64_t key1, std::span<const std::uint8_t> bytes) {
  SipState s{0x736f6d6570736575ULL ^ key0, 0x646f72616e646f6dULL ^ key1,
             0x6c7967656e657261ULL ^ key0, 0x7465646279746573ULL ^ key1};
  // This tweak and the 0xee and 0xdd ones below belong to the 128-bit output variant.
  s.v1 ^= 0xee;
  const std::size_t full = bytes.size() & ~std::size_t{7};
  for (std::size_t i = 0; i < full; i += 8) s.compress(load_le64(bytes.data() + i, 8));
  // The last block carries the length's low byte on top of the 0 to 7 leftover bytes; 13 bytes
  // leave 5 here after one full block.
  const std::uint64_t last = (static_cast<std::uint64_t>(bytes.size() & 0xff) << 56) |
                             load_le64(bytes.data() + full, bytes.size() - full);
  s.compress(last);
  s.v2 ^= 0xee;
  Hash128 out;
  out.h1 = s.finish();
  s.v1 ^= 0xdd;
  // Continues from the state the first half left behind, so the two calls can't be swapped.
  out.h2 = s.finish();
  return out;
}

Hash128 siphash13_128(std::uint64_t key0, std::uint64_t key1, std::string_view text) {
  return siphash13_128(key0, key1,
                       std::span<const std::uint8_t>(
                           reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

KeyHashes key_hashes(std::uint64_t map_key, std::string_view text) {
  const Hash128 h = siphash13_128(0, map_key, text);
  return KeyHashes{static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
                   static_cast<std::uint32_t>(h.h2)};
}

std::uint32_t displaced_index(const KeyHashes& h, const Displacement& d,
                              std::uint32_t entry_count) {
  // With f1 = 7, f2 = 3, d1 = 2, d2 = 1 and 5 entries: (1 + 14 + 3) % 5 = 3. `entry_count` must
  // not be zero.
  return (d.d2 + h.f1 * d.d1 + h.f2) % entry_count;
}

// Texts that aren't in the map get an index too, so the caller has to compare the stored path.
std::optional<std::size_t> candidate_index(std::uint64_t map_key,
                                           std::span<const Displacement> displacements,
                                           std::size_t entry_count, std::string_view text) {
  if (displacements.empty() || entry_count == 0) return std::nullopt;
  const KeyHashes h = key_hashes(map_key, text);
  const Displacement& d = displacements[h.g % displacements.size()];
  return displaced_index(h, d, static_cast<std::uint32_t>(entry_count));
}

}  // namespace orvik_lib::assets

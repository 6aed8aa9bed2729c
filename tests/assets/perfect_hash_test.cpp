/*
 * Tests the perfect hash behind the asset tables from the bottom up: first the SipHash-1-3
 * function, then the lookup formula on a map laid out by hand, then the builder that finds a
 * layout for given keys. The builder returns an order and displacements, and the tests place the
 * keys in that order and look them up through PerfectHashMap. A lookup computes a single slot and
 * compares its text, so hash, formula and builder have to agree exactly.
 */
#include "assets/perfect_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/embedded_assets.h"
#include "assets/table_builder.h"

namespace orvik_lib::assets {
namespace {

// Takes two digits per byte, so "2f61" becomes "/a"; an odd last digit would be dropped. A
// std::string can hold the zero bytes that some messages contain.
std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Produced by tests/assets/siphash_reference.py, an independent implementation that
// first checks itself against the published SipHash-2-4 vectors and against CPython's
// own SipHash-1-3 string hash.
TEST(SipHash13, MatchesReferenceVectors) {
  struct Vector {
    std::uint64_t key1;
    std::string_view message_hex;
    std::uint64_t h1, h2;
  };
  // The messages are 0, 1, 8, 11, 25 and 64 bytes long, which covers empty input, whole 8-byte
  // blocks and partly filled last ones. The longest is written as adjacent literals that the
  // language joins, so a byte's two digits may lie in different pieces.
  const Vector vectors[] = {
      {0x0000000000000000ULL, "", 0x2134935d61d9b40dULL, 0xb91c5ed031fb3303ULL},
      {0x0000000000000000ULL, "2f696e6465782e68746d6c", 0xecabb3e71ab20ea2ULL,
       0x79047665bb50211aULL},
      {0x0123456789abcdefULL, "", 0x0643983a421fa00fULL, 0x69e67b150e589305ULL},
      {0x0123456789abcdefULL, "61", 0x37f6e7e89a52c9a4ULL, 0x1067d8ecad4a51a7ULL},
      {0x0123456789abcdefULL, "2f696e6465782e68746d6c", 0x1f0beca239ce646fULL,
       0x50d1a7d8ddc964b6ULL},
      {0x0123456789abcdefULL, "6162636465666768", 0x9b5285995ec30d4cULL, 0x43189a76c3d950beULL},
      {0x0123456789abcdefULL, "2f6173736574732f696e6465782d59594c424d4c65312e6a73",
       0x04acf41d9faae6faULL, 0xc62d0ab4158e162bULL},
      {0xffffffffffffffffULL,
       "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2"
       "d"
       "2e2f303132333435363738393a3b3c3d3e3f",
       0x575a9033a08b1c85ULL, 0x331dcb1ebdc440a7ULL},
  };
  for (const auto& v : vectors) {
    const std::string message = from_hex(v.message_hex);
    // The first key half is fixed at zero; only the second varies between vectors.
    EXPECT_EQ(siphash13_128(0, v.key1, message), (Hash128{v.h1, v.h2})) << v.message_hex;
  }
}

struct Slot {
  std::string_view path;
};

// The lookup picks pair g % pairs and slot (d2 + f1 * d1 + f2) mod 2^32 mod entries, with
// g, f1 from the first half and f2 from the second half of the hash.
TEST(PerfectHashLookup, UsesTheDisplacementFormulaWithWrapping) {
  constexpr std::uint64_t kKey = 0x0123456789abcdefULL;
  // From the reference vector above for "/index.html".
  constexpr std::uint64_t h1 = 0x1f0beca239ce646fULL, h2 = 0x50d1a7d8ddc964b6ULL;
  // For this hash g is 0x1f0beca2, and g % 3 is 2, so the pair {7, 3} is chosen.
  const std::uint64_t g = h1 >> 32, f1 = h1 & 0xffffffffULL, f2 = h2 & 0xffffffffULL;
  const std::vector<Displacement> pairs = {
      {0xfedcba98U, 0x87654321U}, {0x9abcdef0U, 0xffffffffU}, {7U, 3U}};
  const Displacement& d = pairs[g % pairs.size()];
  // The sum is formed in 64 bits and then cut to 32. Here it exceeds 2^32, and as 2^32 is not a
  // multiple of 7, leaving out the mask would give another slot.
  const std::uint64_t wrapped = (d.d2 + f1 * d.d1 + f2) & 0xffffffffULL;
  constexpr std::size_t kEntries = 7;
  const std::size_t expected = wrapped % kEntries;
  ASSERT_EQ(candidate_index(kKey, pairs, kEntries, "/index.html"), expected);

  // Every other slot holds a different text, so a hit can only come from the computed position.
  std::vector<Slot> slots(kEntries, Slot{"/other"});
  slots[expected].path = "/index.html";
  PerfectHashMap<Slot> map{kKey, pairs, slots};
  ASSERT_NE(map.find("/index.html"), nullptr);
  EXPECT_EQ(map.find("/index.html"), &slots[expected]);

  // Stored anywhere else, the same text is not found.
  std::vector<Slot> misplaced(kEntries, Slot{"/other"});
  // Moves the key one slot on, wrapping at the end. The lookup does not probe neighbours, so a key
  // in the wrong slot is as good as absent.
  misplaced[(expected + 1) % kEntries].path = "/index.html";
  EXPECT_EQ((PerfectHashMap<Slot>{kKey, pairs, misplaced}.find("/index.html")), nullptr);
}

TEST(PerfectHashLookup, EmptyMapFindsNothing) {
  // Both the pair count and the entry count are zero, so the lookup has to return before either is
  // used as a divisor.
  PerfectHashMap<Slot> map{42, {}, {}};
  EXPECT_EQ(map.find(""), nullptr);
  EXPECT_EQ(map.find("/index.html"), nullptr);
}

TEST(PerfectHashBuild, EveryKeyHitsAndNearMissesMiss) {
  std::vector<std::string> keys = {
      "/index.html",    "/favicon.svg",   "/a", "/b",
      "/assets/x-1.js", "/assets/x-2.js", "/",  "/brain/brain-regions.glb"};
  for (int i = 0; i < 200; ++i) keys.push_back("/assets/file-" + std::to_string(i) + ".webp");
  auto family = build_perfect_hash_family(std::vector<std::vector<std::string>>{keys}, 7);
  ASSERT_TRUE(family.ok()) << family.error();
  const auto& layout = family->layouts[0];
  ASSERT_EQ(layout.order.size(), keys.size());
  std::vector<Slot> slots;
  // `order` lists, slot by slot, the index of the key that belongs there. The slots only view the
  // strings, so `keys` must not change after this point.
  for (std::size_t i : layout.order) slots.push_back({keys[i]});
  PerfectHashMap<Slot> map{family->map_key, layout.displacements, slots};
  // There is one pair for every five keys, rounded up: 208 keys give (208 + 4) / 5 = 42.
  EXPECT_EQ(layout.displacements.size(), (keys.size() + 4) / 5);

  for (const auto& k : keys) {
    const Slot* hit = map.find(k);
    ASSERT_NE(hit, nullptr) << k;
    EXPECT_EQ(hit->path, k);
  }
  using namespace std::string_view_literals;
  // An absent key still lands on some slot, so only the text comparison rejects it. The sv suffix
  // keeps the trailing zero byte of "/index.html\0"; without it that entry would equal a real key.
  // The generated names stop at file-199.
  for (std::string_view miss :
       {""sv, "/c"sv, "/assets/x-3.js"sv, "/assets/x-1.jS"sv, "/index.htm"sv, "index.html"sv,
        "/index.html/"sv, "/index.html\0"sv, "/assets/file-200.webp"sv}) {
    EXPECT_EQ(map.find(miss), nullptr) << miss;
  }
}

TEST(PerfectHashBuild, SharesOneMapKeyAcrossMaps) {
  // The lists overlap and one is empty. Each map gets its own displacements, but the single map
  // key has to work for all of them at once.
  const std::vector<std::vector<std::string>> lists = {
      {"/index.html", "/app.js", "/about.html", "/style.css"}, {"/index.html", "/about.html"}, {}};
  auto family = build_perfect_hash_family(lists, 1);
  ASSERT_TRUE(family.ok());
  ASSERT_EQ(family->layouts.size(), 3U);
  for (std::size_t m = 0; m < lists.size(); ++m) {
    std::vector<Slot> slots;
    for (std::size_t i : family->layouts[m].order) slots.push_back({lists[m][i]});
    PerfectHashMap<Slot> map{family->map_key, family->layouts[m].displacements, slots};
    for (const auto& k : lists[m]) EXPECT_NE(map.find(k), nullptr) << k;
  }
  EXPECT_TRUE(family->layouts[2].displacements.empty());
}

TEST(PerfectHashBuild, RefusesDuplicateKeys) {
  // Equal keys have equal hashes and so always land on the same slot; no map key or displacement
  // could separate them, which is why the builder has to report an error.
  const std::vector<std::vector<std::string>> lists = {{"/a", "/b", "/a"}};
  auto family = build_perfect_hash_family(lists, 1);
  ASSERT_FALSE(family.ok());
}

}  // namespace
}  // namespace orvik_lib::assets

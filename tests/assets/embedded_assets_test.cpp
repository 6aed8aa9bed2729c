/*
 * Checks the provider that serves files out of a compressed asset table. Fixture tables made by
 * the real builder cover decoding, damaged streams, listing and script hashes, and a final test
 * compares the table compiled into the program with the page folder on disk. Damage is applied to
 * the fixture before the provider is made from its record, and the fixture has to outlive the
 * provider because the table refers to streams the fixture owns.
 */
#include "assets/embedded_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "assets/fixture_table.h"
#include "assets/table_builder.h"

namespace orvik_lib::assets {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::FixtureTable;

// The seed is fixed, so the fixture and the expected value get the same bytes from separate calls.
// Random data hardly compresses, and overwriting the first 256 positions with 0 to 255 makes sure
// no byte value is missing.
std::vector<std::uint8_t> every_byte_value(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  std::mt19937 rng(5);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  for (std::size_t i = 0; i < 256 && i < size; ++i) out[i] = static_cast<std::uint8_t>(i);
  return out;
}

// The lines differ only in their numbers, so they compress well. The loop may run past `size` in
// its last line, and the resize cuts it back to the exact length.
std::vector<std::uint8_t> compressible(std::size_t size) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; out.size() < size; ++i) {
    const std::string line =
        "const value" + std::to_string(i % 977) + " = " + std::to_string(i) + ";\n";
    out.insert(out.end(), line.begin(), line.end());
  }
  out.resize(size);
  return out;
}

class ProviderTest : public ::testing::Test {
 protected:
  FixtureTable fixture{{
      {"/index.html", bytes_of("<!doctype html><script>boot()</script>")},
      {"/app.js", bytes_of("console.log('app')")},
      {"/big.js", compressible(120000)},
      {"/noise.bin", every_byte_value(70000)},
      {"/empty.txt", {}},
  }};
};

TEST_F(ProviderTest, GetDecodesEveryFileByteIdentical) {
  EmbeddedAssetProvider provider(fixture.record());
  const std::pair<std::string_view, std::vector<std::uint8_t>> expected[] = {
      {"/app.js", bytes_of("console.log('app')")},
      {"app.js", bytes_of("console.log('app')")},  // the leading "/" is added
      {"/big.js", compressible(120000)},           // many 4096-byte windows out
      {"/noise.bin", every_byte_value(70000)},     // stored larger than it is
      {"/empty.txt", {}},
  };
  for (const auto& [key, bytes] : expected) {
    auto got = provider.get(key);
    ASSERT_TRUE(got.has_value()) << key;
    EXPECT_EQ(*got, bytes) << key;
  }
  // Confirms that the samples do their job: the noise grows when stored, and big.js shrinks below
  // 30000 bytes, so both directions are decoded above.
  EXPECT_GT(fixture.stored("/noise.bin").size(), 70000U);
  EXPECT_LT(fixture.stored("/big.js").size(), 120000U / 4);
}

TEST_F(ProviderTest, AbsentOrUndecodableStreamsAreNothing) {
  // Four kinds of damage follow: a stream cut in half, one with no bytes at all, one with its
  // first byte inverted, and one that is complete but has an extra byte after its end.
  fixture.truncate_stream("/big.js", fixture.stored("/big.js").size() / 2);
  fixture.truncate_stream("/app.js", 0);
  // stored() gives a read-only view, so the bytes are copied, changed and then handed to the
  // fixture, which keeps them alive.
  std::vector<std::uint8_t> corrupt(fixture.stored("/noise.bin").begin(),
                                    fixture.stored("/noise.bin").end());
  corrupt[0] ^= 0xff;
  fixture.replace_stream("/noise.bin", corrupt);
  std::vector<std::uint8_t> trailing(fixture.stored("/index.html").begin(),
                                     fixture.stored("/index.html").end());
  trailing.push_back(0);
  fixture.replace_stream("/index.html", trailing);

  EmbeddedAssetProvider provider(fixture.record());
  // The last four keys were never in the table: lookup is case-sensitive, does not match prefixes,
  // and an empty key finds nothing.
  for (std::string_view key : {"/big.js", "/app.js", "/noise.bin", "/index.html", "/missing.js",
                               "/APP.JS", "/app.j", ""}) {
    EXPECT_FALSE(provider.get(key).has_value()) << key;
  }
  // An empty file still has a valid stored stream, so it yields a value with no bytes, unlike
  // /app.js, whose stream was cut to nothing.
  EXPECT_TRUE(provider.get("/empty.txt").has_value());
}

TEST_F(ProviderTest, ListsStoredBytesInTableOrder) {
  EmbeddedAssetProvider provider(fixture.record());
  const auto listed = provider.list();
  ASSERT_EQ(listed.size(), fixture.model().files.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].first, fixture.model().files[i].path);
    // Comparing addresses shows that list() hands out the stored streams themselves, neither
    // decoded nor copied.
    EXPECT_EQ(listed[i].second.data(), fixture.stored(listed[i].first).data());
    EXPECT_EQ(listed[i].second.size(), fixture.model().files[i].size);
  }
}

TEST(ProviderHashes, GlobalScriptHashesThenThePagesOwn) {
  // The script in index.html only has a src and no body, so it adds no hash of its own; the one in
  // tool.html does.
  FixtureTable fixture({
      {"/a.js", bytes_of("a")},
      {"/index.html", bytes_of("<script src=/a.js></script>")},
      {"/b.js", bytes_of("b")},
      {"/tool.html", bytes_of("<script>t()</script>")},
  });
  EmbeddedAssetProvider provider(fixture.record());
  const std::string a = script_hash_source(std::string_view("a"));
  const std::string b = script_hash_source(std::string_view("b"));
  const std::string t = script_hash_source(std::string_view("t()"));
  using V = std::vector<std::string_view>;
  EXPECT_EQ(provider.csp_hashes("/index.html"), (V{a, b}));
  EXPECT_EQ(provider.csp_hashes("/tool.html"), (V{a, b, t}));
  EXPECT_EQ(provider.csp_hashes("tool.html"), (V{a, b, t}));
  // A path that is not a page still gets the hashes of the script files.
  EXPECT_EQ(provider.csp_hashes("/a.js"), (V{a, b}));
}

// The table compiled into this program from page/dist.
TEST(CompiledInTable, EveryBundleFileRoundTripsByteIdentical) {
  const fs::path dist = QUILLAN_PAGE_DIST;
  auto files = read_page_folder(dist);
  ASSERT_TRUE(files.ok()) << files.error();
  auto provider = make_embedded_asset_provider();
  // With equal counts, and every file of the folder found below, the table cannot hold anything
  // extra.
  EXPECT_EQ(provider->list().size(), files->size());
  std::size_t scripts = 0;
  for (const PageFile& f : *files) {
    auto got = provider->get(f.path);
    ASSERT_TRUE(got.has_value()) << f.path;
    EXPECT_TRUE(*got == f.bytes) << f.path;
    if (is_script_path(f.path)) ++scripts;
  }
  const EmbeddedAssets& record = compiled_in_assets();
  EXPECT_EQ(record.script_hashes.size(), scripts);
  // A quoted source is 53 characters: 8 for the opening quote and "sha256-", 44 for the base64 of
  // 32 bytes, and 1 for the closing quote.
  for (std::string_view h : record.script_hashes) EXPECT_EQ(h.size(), 53U) << h;
  ASSERT_NE(record.pages.find("/index.html"), nullptr);
  EXPECT_EQ(record.files.key, record.pages.key);
}

}  // namespace
}  // namespace orvik_lib::assets

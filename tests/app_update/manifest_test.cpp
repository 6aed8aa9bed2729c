/*
 * Checks how a JSON release manifest is parsed and how one platform's package is then looked up in
 * it. Parsing comes first and rejects a bad version or a field of the wrong type with a message; a
 * platform's own entry is judged only when that platform is asked for. The tests compare these
 * messages as text, so rewording one means changing the tests.
 */
#include "app_update/manifest.h"

#include <gtest/gtest.h>

namespace orvik_lib::app_update {
namespace {

TEST(ReleaseManifest, ReadsVersionNotesDateAndPlatforms) {
  // The darwin entry has a numeric url and no signature, yet parsing succeeds, so one broken
  // platform does not block the others.
  auto manifest = parse_release_manifest(R"({
    "version": "1.2.0-beta.1+7", "notes": "修复", "pub_date": "2025-01-31T12:00:00Z",
    "platforms": {"linux-x86_64": {"url": "https://u.example.com/q", "signature": "c2ln"},
                  "darwin-aarch64": {"url": 5}}})");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest->version.to_string(), "1.2.0-beta.1+7");
  EXPECT_EQ(manifest->notes, "修复");
  EXPECT_EQ(manifest->pub_date, "2025-01-31T12:00:00Z");
  auto package = platform_package(*manifest, "linux-x86_64");
  ASSERT_TRUE(package.ok());
  EXPECT_EQ(package->url, "https://u.example.com/q");
  EXPECT_EQ(package->signature, "c2ln");

  // A missing field and an explicit null both leave the optional empty, and an empty platforms
  // object is accepted.
  for (auto body : {R"({"version":"1.0.0","platforms":{}})",
                    R"({"version":"1.0.0","notes":null,"pub_date":null,"platforms":{}})"}) {
    auto bare = parse_release_manifest(body);
    ASSERT_TRUE(bare.ok()) << body;
    EXPECT_FALSE(bare->notes.has_value());
    EXPECT_FALSE(bare->pub_date.has_value());
  }
}

TEST(ReleaseManifest, MalformedManifestsAreDescribed) {
  // A version needs three numbers and no leading v. Unlike the notes and the date, platforms may
  // not be left out.
  const std::pair<const char*, const char*> cases[] = {
      {"", "the update manifest is not valid JSON: "},
      {"{\"version\":", "the update manifest is not valid JSON: "},
      {"[1]", "the update manifest is not a JSON object"},
      {R"({"platforms":{}})", "the update manifest has no valid `version`"},
      {R"({"version":1,"platforms":{}})", "the update manifest has no valid `version`"},
      {R"({"version":"v1.0.0","platforms":{}})", "the update manifest has no valid `version`"},
      {R"({"version":"1.0","platforms":{}})", "the update manifest has no valid `version`"},
      {R"({"version":"1.0.0","notes":3,"platforms":{}})",
       "the update manifest field `notes` has the wrong type"},
      {R"({"version":"1.0.0","pub_date":[],"platforms":{}})",
       "the update manifest field `pub_date` has the wrong type"},
      {R"({"version":"1.0.0"})", "the update manifest field `platforms` has the wrong type"},
      {R"({"version":"1.0.0","platforms":[]})",
       "the update manifest field `platforms` has the wrong type"},
  };
  for (auto [body, error] : cases) {
    auto manifest = parse_release_manifest(body);
    ASSERT_FALSE(manifest.ok()) << body;
    // Only the start is compared, because the expected text of the JSON rows ends at the colon,
    // before any detail.
    EXPECT_TRUE(manifest.error().starts_with(error)) << body << ": " << manifest.error();
  }
}

TEST(ReleaseManifest, PlatformEntriesNeedUrlAndSignatureTexts) {
  auto manifest = *parse_release_manifest(R"({"version":"1.0.0","platforms":{
      "a": "text", "b": {"url": "https://x"}, "c": {"url": "https://x", "signature": 1}}})");
  EXPECT_EQ(platform_package(manifest, "linux-x86_64").error(),
            "the platform `linux-x86_64` was not found in the update manifest's `platforms` "
            "object");
  // Entry a is no object, b lacks the signature and c has a number for it; the three share one
  // message.
  for (auto key : {"a", "b", "c"})
    EXPECT_EQ(platform_package(manifest, key).error(),
              "the update manifest entry for `" + std::string(key) +
                  "` needs the texts `url` and `signature`");
}

}  // namespace
}  // namespace orvik_lib::app_update

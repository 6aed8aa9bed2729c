/*
 * Checks the steps that prepare an update request, without any network. update_endpoint cleans the
 * server text, joins it with the slug and leaves the placeholders in; fill_endpoint later puts in
 * target, architecture and running version. The other tests cover the white space trimming, the
 * test for a configured key and the limits of the check's timeout. The tests are mostly tables,
 * where the failure message names the case.
 */
#include "app_update/endpoint.h"

#include <gtest/gtest.h>

#include "app_update/commands.h"
#include "app_update/texts.h"

namespace orvik_lib::app_update {
namespace {

constexpr std::string_view kTail = "/api/software/updates/";
// Still unfilled in what update_endpoint returns, so the expected addresses below contain the
// double braces literally.
constexpr std::string_view kPlaceholders = "/{{target}}/{{arch}}/{{current_version}}";

// Builds the expected address by plain joining, so base must already be in its cleaned form. Slug
// q-1 gives the base followed by
// /api/software/updates/q-1/{{target}}/{{arch}}/{{current_version}}.
std::string endpoint_for(std::string_view base, std::string_view slug) {
  return std::string(base) + std::string(kTail) + std::string(slug) + std::string(kPlaceholders);
}

// White space around the server goes, Unicode kinds included, and so do trailing slashes, while a
// path such as /base stays. The slug "---" passes because the rule looks at the characters only.
TEST(UpdateEndpoint, AcceptedServersAreCleanedAndJoined) {
  struct Case {
    std::string server, slug, url;
  };
  const Case cases[] = {
      {"  https://updates.example.com///  ", "quillan",
       endpoint_for("https://updates.example.com", "quillan")},
      {"\t\xE3\x80\x80https://u.example.com/base/\xC2\xA0\n", "q-1",
       endpoint_for("https://u.example.com/base", "q-1")},
      {"http://u.example.com", "quillan", endpoint_for("http://u.example.com", "quillan")},
      {"https://127.0.0.1:8443", "---", endpoint_for("https://127.0.0.1:8443", "---")},
      // The URL parser encodes what a path may not hold.
      {"https://u.example.com/my dir", "x", endpoint_for("https://u.example.com/my%20dir", "x")},
  };
  for (const auto& c : cases) {
    auto endpoint = update_endpoint(c.server, c.slug);
    ASSERT_TRUE(endpoint.ok()) << c.server << ": " << endpoint.error();
    EXPECT_EQ(endpoint->url, c.url) << c.server;
  }
  // The scheme is handed out separately, so a caller can refuse http although it is accepted here.
  EXPECT_EQ(update_endpoint("https://a.example", "q")->scheme, "https");
  EXPECT_EQ(update_endpoint("http://a.example", "q")->scheme, "http");
}

TEST(UpdateEndpoint, RefusedServersAndSlugs) {
  struct Case {
    std::string server, slug;
    std::string_view error;
  };
  const Case cases[] = {
      {"", "quillan", texts::kServerScheme},
      {"   ", "quillan", texts::kServerScheme},
      {"https://", "quillan", texts::kServerScheme},
      {"http://", "quillan", texts::kServerScheme},
      {"https:///", "quillan", texts::kServerScheme},
      {"HTTPS://u.example.com", "quillan", texts::kServerScheme},
      {"ftp://u.example.com", "quillan", texts::kServerScheme},
      {"u.example.com", "quillan", texts::kServerScheme},
      {"https://u.example.com", "", texts::kInvalidSlug},
      {"https://u.example.com", "Quillan", texts::kInvalidSlug},
      {"https://u.example.com", "quil lan", texts::kInvalidSlug},
      {"https://u.example.com", " quillan", texts::kInvalidSlug},
      {"https://u.example.com", "quil_lan", texts::kInvalidSlug},
      {"https://u.example.com", "quil.lan", texts::kInvalidSlug},
      {"https://u.example.com", "quillán", texts::kInvalidSlug},
      {"", "Bad Slug", texts::kServerScheme},  // the server is tested first
  };
  for (const auto& c : cases) {
    auto endpoint = update_endpoint(c.server, c.slug);
    ASSERT_FALSE(endpoint.ok()) << c.server << " / " << c.slug;
    EXPECT_EQ(endpoint.error(), c.error) << c.server << " / " << c.slug;
  }
}

TEST(UpdateEndpoint, UnparsableUrlsNameTheParsersFault) {
  // These pass the prefix test and fail only in the URL parser: a space in the host, a port above
  // 65535 and an empty host.
  for (std::string server :
       {"https://bad host.example", "https://u.example.com:99999", "https://:443"}) {
    auto endpoint = update_endpoint(server, "quillan");
    ASSERT_FALSE(endpoint.ok()) << server;
    EXPECT_TRUE(endpoint.error().starts_with("更新地址无效："))
        << server << ": " << endpoint.error();
    // Longer than the bare prefix means that the parser's reason was really appended.
    EXPECT_GT(endpoint.error().size(), std::string("更新地址无效：").size()) << server;
  }
}

// A URL parser may percent-encode the braces, %7B for the opening and %7D for the closing one, so
// both spellings must be filled. The hex digits may be in either case, even mixed within one
// placeholder.
TEST(UpdateEndpoint, FillsPlaceholdersInEitherForm) {
  const std::string filled = "https://u.example.com/s/linux/x86_64/0.159.0";
  for (std::string url : {"https://u.example.com/s/{{target}}/{{arch}}/{{current_version}}",
                          "https://u.example.com/s/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/"
                          "%7B%7Bcurrent_version%7D%7D",
                          "https://u.example.com/s/%7b%7btarget%7d%7d/{{arch}}/"
                          "%7b%7bcurrent_version%7D%7D"})
    EXPECT_EQ(fill_endpoint(url, "linux", "x86_64", "0.159.0"), filled) << url;
  // Anything that only looks like a placeholder stays.
  EXPECT_EQ(fill_endpoint("https://h/{{targets}}/%7B%7Barch}/{arch}", "l", "a", "v"),
            "https://h/{{targets}}/%7B%7Barch}/{arch}");
}

TEST(UpdateEndpoint, TrimsUnicodeWhiteSpaceOnly) {
  // Only the ends are trimmed, so the space between x and y stays. Characters of two or three
  // bytes must be removed whole, or stray bytes would remain.
  EXPECT_EQ(trim_unicode_whitespace(" \t\r\n\v\f x y \xE2\x80\x83\xE2\x80\xA8\xC2\x85"), "x y");
  EXPECT_EQ(trim_unicode_whitespace("\xE3\x80\x80\xE1\x9A\x80"), "");
  // A zero-width space (U+200B) is not white space; neither is a lone continuation byte.
  EXPECT_EQ(trim_unicode_whitespace("\xE2\x80\x8Bx\x80"), "\xE2\x80\x8Bx\x80");
}

// The key must be text with at least one character that is not white space; a wrong type at either
// level means not configured and is no error.
TEST(UpdaterConfigured, NeedsANonBlankTextKey) {
  struct Case {
    const char* name;
    std::optional<wexel::Json> updater;
    bool configured;
  };
  const Case cases[] = {
      {"no entry", std::nullopt, false},
      {"not an object", wexel::Json("key"), false},
      {"no pubkey", wexel::Json{{"windows", {{"installMode", "passive"}}}}, false},
      {"number", wexel::Json{{"pubkey", 5}}, false},
      {"empty", wexel::Json{{"pubkey", ""}}, false},
      {"blank", wexel::Json{{"pubkey", " \t\n"}}, false},
      {"unicode blank", wexel::Json{{"pubkey", "\xE3\x80\x80\xC2\xA0"}}, false},
      {"key", wexel::Json{{"pubkey", "dW50cnVzdGVk"}}, true},
  };
  for (const auto& c : cases) {
    wexel::AppConfig config;
    // Without a value the entry is left out entirely, which is a different case from an entry of
    // the wrong type.
    if (c.updater) config.plugins["updater"] = *c.updater;
    EXPECT_EQ(updater_configured(config), c.configured) << c.name;
  }
}

TEST(CheckTimeout, ClampsToOneToThirtySeconds) {
  // No value gives 5000 ms; 999 is raised to 1000 and 30001 lowered to 30000. UINT64_MAX has to be
  // limited before it becomes a signed count, where it would turn negative and end up at the
  // minimum.
  const std::pair<std::optional<std::uint64_t>, long> cases[] = {
      {std::nullopt, 5000}, {0, 1000},      {999, 1000},    {1000, 1000},
      {12345, 12345},       {30000, 30000}, {30001, 30000}, {UINT64_MAX, 30000},
  };
  for (auto [given, expected] : cases)
    EXPECT_EQ(check_timeout(given).count(), expected) << given.value_or(0);
}

}  // namespace
}  // namespace orvik_lib::app_update

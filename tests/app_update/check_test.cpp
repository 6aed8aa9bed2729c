/*
 * Runs the update check against a test server and compares three results: the JSON answer for the
 * page, the find kept in PendingUpdate and the lines in log_. A test first publishes a manifest
 * with serve_manifest or route under a slug, then calls check with that slug. The caller owns the
 * PendingUpdate, so several tests run a second check on the same one to see what a later answer
 * does to an earlier find. log_ and the server's request list grow through a test, so loops that
 * expect an exact log clear it first.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app_update/texts.h"
#include "app_update/updater.h"
#include "update_server.h"

namespace orvik_lib::app_update {
namespace {

using minisign::Algorithm;
using testing::UpdateServerTest;

class UpdateCheck : public UpdateServerTest {};

// The running version is 0.159.0, so 1.0.0 counts as newer; the answer for the page and the find
// kept for the install are looked at separately.
TEST_F(UpdateCheck, NewerVersionIsReportedAndKeptForTheInstall) {
  serve_manifest("quillan", "1.0.0", "/pkg", "c2ln", "新的训练模式");
  PendingUpdate pending;
  auto reply = check(pending, "quillan");
  ASSERT_TRUE(reply.ok()) << reply.error();
  // The serialized text is compared, so the order of the keys is fixed here along with their
  // values.
  EXPECT_EQ(reply->dump(),
            R"({"version":"1.0.0","currentVersion":"0.159.0","notes":"新的训练模式"})");
  ASSERT_TRUE(pending.update.has_value());
  EXPECT_EQ(pending.update->download_url, peer().base_url() + "/pkg");
  EXPECT_EQ(pending.update->signature, "c2ln");
  // The find also carries the public key from the configuration, so the install has address,
  // signature and key together.
  EXPECT_EQ(pending.update->pubkey, signing::public_key_base64(keys().public_part()));
  EXPECT_TRUE(log_.empty());
  // The placeholders were filled and the manifest asked for as JSON.
  EXPECT_EQ(peer().requests(),
            std::vector<std::string>{manifest_path("quillan") + " application/json"});

  // A later find replaces the kept one; a find without notes answers null notes.
  serve_manifest("quillan", "1.1.0-rc.1", "/pkg2", "c2ln");
  // 1.1.0-rc.1 is a prerelease, but it still ranks above 0.159.0 and is therefore offered.
  reply = check(pending, "quillan");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->dump(), R"({"version":"1.1.0-rc.1","currentVersion":"0.159.0","notes":null})");
  EXPECT_EQ(pending.update->version, "1.1.0-rc.1");
}

// A null answer does not mean that the slot is empty: the find of 2.0.0 from the first check must
// survive four checks that offer nothing.
TEST_F(UpdateCheck, NothingNewerAnswersNullAndKeepsTheEarlierFind) {
  PendingUpdate pending;
  serve_manifest("quillan", "2.0.0", "/pkg", "c2ln");
  ASSERT_TRUE(check(pending, "quillan").ok());

  // Against the running 0.159.0 these are equal, lower and lower: in semantic versioning
  // 0.159.0-rc.1 comes before the release 0.159.0.
  serve_manifest("same", "0.159.0", "/pkg", "c2ln");
  serve_manifest("older", "0.158.9", "/pkg", "c2ln");
  serve_manifest("prerelease", "0.159.0-rc.1", "/pkg", "c2ln");
  // Status 204 has no body, so it has to be answered as nothing newer before a manifest is parsed.
  route(manifest_path("none"), {{"status", 204}});
  for (std::string slug : {"same", "older", "prerelease", "none"}) {
    auto reply = check(pending, slug);
    ASSERT_TRUE(reply.ok()) << slug << ": " << reply.error();
    EXPECT_TRUE(reply->is_null()) << slug;
    ASSERT_TRUE(pending.update.has_value()) << slug;
    EXPECT_EQ(pending.update->version, "2.0.0") << slug;
  }
  EXPECT_TRUE(log_.empty());
}

// A failed check returns its error, logs the same text once behind a fixed prefix and leaves the
// slot as it was.
TEST_F(UpdateCheck, FailuresAreLoggedAndKeepTheEarlierFind) {
  PendingUpdate pending;
  serve_manifest("quillan", "2.0.0", "/pkg", "c2ln");
  ASSERT_TRUE(check(pending, "quillan").ok());

  route(manifest_path("gone"), {{"status", 404}});
  route(manifest_path("broken"), {{"status", 500}});
  // The closing brace is left out on purpose, which makes the text invalid JSON.
  peer().write_file("bad.json", "{\"version\": \"2.0.0\"");
  route(manifest_path("bad"), {{"file", "bad.json"}});
  // Valid JSON with a newer version, but its only platform entry is for another system, so the
  // lookup of linux-x86_64 must fail.
  peer().write_file("other.json", R"({"version":"2.0.0","platforms":{"darwin-aarch64":{}}})");
  route(manifest_path("other"), {{"file", "other.json"}});
  struct Case {
    std::string slug, server, error;
  };
  const std::string base = peer().base_url();
  // The last three cases are refused for their slug or server address. Plain http passes
  // update_endpoint, so its refusal comes from a later step of the check.
  const Case cases[] = {
      {"gone", base, std::string(texts::kReleaseFetchFailed)},
      {"broken", base, std::string(texts::kReleaseFetchFailed)},
      {"other", base,
       "the platform `linux-x86_64` was not found in the update manifest's `platforms` object"},
      {"Bad Slug", base, std::string(texts::kInvalidSlug)},
      {"quillan", "ftp://127.0.0.1", std::string(texts::kServerScheme)},
      {"quillan", "http://127.0.0.1:1", std::string(texts::kInsecureEndpoint)},
  };
  for (const auto& c : cases) {
    // Exactly one line is expected per case, so the lines of the case before must go.
    log_.clear();
    auto reply = check(pending, c.slug, std::nullopt, c.server);
    ASSERT_FALSE(reply.ok()) << c.slug;
    EXPECT_EQ(reply.error(), c.error) << c.slug;
    EXPECT_EQ(log_, std::vector<std::string>{"检查失败：" + c.error}) << c.slug;
    EXPECT_EQ(pending.update->version, "2.0.0") << c.slug;
  }
  // Broken JSON stands apart from the table because the parser's own words follow the fixed start
  // of the error; the log is compared with the error actually returned.
  log_.clear();
  auto reply = check(pending, "bad");
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(reply.error().starts_with("the update manifest is not valid JSON: "))
      << reply.error();
  EXPECT_EQ(log_, std::vector<std::string>{"检查失败：" + reply.error()});
}

// A manifest of exactly 1 MiB is read; one byte more is refused, whether the server
// announces its length or not.
TEST_F(UpdateCheck, ManifestAboveOneMebibyteIsRefused) {
  // Measures the manifest with empty notes, then fills the notes up to the wanted size. An x needs
  // no escaping in JSON, so each one adds exactly one byte.
  const auto manifest_of_size = [&](std::size_t size) {
    nlohmann::json m = {
        {"version", "2.0.0"},
        {"notes", ""},
        {"platforms",
         {{"linux-x86_64", {{"url", peer().base_url() + "/pkg"}, {"signature", "c2ln"}}}}}};
    const std::size_t bare = m.dump().size();
    m["notes"] = std::string(size - bare, 'x');
    EXPECT_EQ(m.dump().size(), size);
    return m.dump();
  };
  peer().write_file("full.json", manifest_of_size(kMaxManifestBytes));
  peer().write_file("over.json", manifest_of_size(kMaxManifestBytes + 1));
  route(manifest_path("full"), {{"file", "full.json"}});
  route(manifest_path("over"), {{"file", "over.json"}});
  route(manifest_path("overstream"), {{"file", "over.json"}, {"mode", "nolength"}});

  PendingUpdate pending;
  auto reply = check(pending, "full");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ((*reply)["version"], "2.0.0");
  const std::string refused = "the update manifest is larger than 1048576 bytes";
  for (const char* slug : {"over", "overstream"}) {
    log_.clear();
    // The full manifest left a find here, and failures keep earlier finds, so without the reset
    // the last expectation of this loop would fail.
    pending.update.reset();
    reply = check(pending, slug);
    ASSERT_FALSE(reply.ok()) << slug;
    EXPECT_EQ(reply.error(), refused) << slug;
    EXPECT_EQ(log_, std::vector<std::string>{"检查失败：" + refused}) << slug;
    EXPECT_FALSE(pending.update.has_value()) << slug;
  }
}

// The missing key is tested before server and slug: "nonsense" and "Bad Slug" are both invalid,
// yet the answer is that updates are not configured. Unlike other failures this one is not logged.
TEST_F(UpdateCheck, UnconfiguredBuildAsksNothing) {
  PendingUpdate pending;
  // A blank text and a number count as no key, just like a missing one.
  for (auto pubkey : {wexel::Json(" \t"), wexel::Json(5)}) {
    auto cfg = config();
    cfg.plugins["updater"]["pubkey"] = pubkey;
    for (std::string server : {peer().base_url(), std::string("nonsense")}) {
      // Called directly, since the altered configuration has to be passed in.
      auto reply =
          check_for_update(cfg, testing::kRunningVersion, pending, server, "Bad Slug", std::nullopt,
                           [this](std::string_view m) { log_.emplace_back(m); });
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.error(), texts::kNotConfigured);
    }
  }
  EXPECT_TRUE(log_.empty());
  EXPECT_TRUE(peer().requests().empty());
  EXPECT_FALSE(pending.update.has_value());
}

// The server begins an answer and then stops sending; only the time limit can end this check.
TEST_F(UpdateCheck, StalledManifestFailsAtTheTimeLimit) {
  peer().write_file("stall.json", std::string(64, ' '));
  route(manifest_path("stall"), {{"file", "stall.json"}, {"mode", "stall"}});
  PendingUpdate pending;
  const auto start = std::chrono::steady_clock::now();
  auto reply = check(pending, "stall", 0);  // raised to the 1000 ms minimum
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(reply.error().starts_with("the update request failed: ")) << reply.error();
  // The lower bound shows that the given 0 was not used as it stands, with 100 ms of slack under
  // the 1000 ms minimum; the upper bound shows that the check did not wait for the server.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(log_.size(), 1u);
}

TEST_F(UpdateCheck, ServerCertificateIsAlwaysChecked) {
  serve_manifest("quillan", "1.0.0", "/pkg", "c2ln");
  ::unsetenv(kCaFileSetting);  // the test certificate is then trusted by nobody
  PendingUpdate pending;
  auto reply = check(pending, "quillan");
  ::setenv(kCaFileSetting, peer().ca_file().c_str(), 1);
  // The assertions come after the setting is restored: a failed ASSERT leaves the test at once,
  // and later tests in this process would run without the certificate file.
  ASSERT_FALSE(reply.ok());
  EXPECT_TRUE(reply.error().starts_with("the update request failed: ")) << reply.error();
  EXPECT_FALSE(pending.update.has_value());
  EXPECT_TRUE(peer().requests().empty());  // the handshake failed before any request
}

}  // namespace
}  // namespace orvik_lib::app_update

// Tests against a real HTTPS update server on 127.0.0.1, with a key pair made for the run.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "app_update/commands.h"
#include "app_update/http_client.h"
#include "app_update/minisign.h"
#include "app_update/tools/signer.h"
#include "peers/https/https_peer.h"

namespace orvik_lib::app_update::testing {

inline constexpr const char* kRunningVersion = "0.159.0";

// The HTTPS peer and the key pair are static and made once per suite; routes, recorded requests
// and the log start fresh for each test. A test normally signs a package with signature_of,
// publishes it with serve_manifest and then calls check, which uses the matching public key from
// config.
class UpdateServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    peer_ = quillan::test::HttpsPeer::start(&error);
    ASSERT_TRUE(peer_) << error;
    ::setenv(kCaFileSetting, peer_->ca_file().c_str(), 1);
    keys_ = std::make_unique<signing::KeyPair>(signing::generate_key_pair());
  }
  static void TearDownTestSuite() {
    peer_.reset();
    ::unsetenv(kCaFileSetting);
  }
  void SetUp() override {
    // Guards the dereferences below when no peer was started; a fatal failure in SetUp also keeps
    // the test body from running.
    ASSERT_TRUE(peer_);
    routes_ = nlohmann::json::object();
    peer_->set_routes(routes_);
    peer_->clear_requests();
  }

  static const quillan::test::HttpsPeer& peer() { return *peer_; }
  static const signing::KeyPair& keys() { return *keys_; }

  static wexel::AppConfig config() {
    wexel::AppConfig config;
    config.identifier = "com.lumora.tempodeck.online";
    config.version = kRunningVersion;
    // This is the public half of the pair signature_of uses by default, so its signatures match
    // this configuration.
    config.plugins["updater"] = {{"pubkey", signing::public_key_base64(keys().public_part())},
                                 {"windows", {{"installMode", "passive"}}}};
    return config;
  }

  // The running version is the last segment: slug "demo" gives
  // "/api/software/updates/demo/linux/x86_64/0.159.0".
  static std::string manifest_path(const std::string& slug) {
    return "/api/software/updates/" + slug + "/linux/x86_64/" + kRunningVersion;
  }

  // Adds a route; `route` as server.py reads it.
  void route(const std::string& path, nlohmann::json route) {
    // The full table is sent again each time, so routes added earlier in the test stay, and a
    // repeated path replaces its old entry.
    routes_[path] = std::move(route);
    peer_->set_routes(routes_);
  }

  // Serves a manifest for `slug` that offers `version` with a package at `package_path`.
  void serve_manifest(const std::string& slug, const std::string& version,
                      const std::string& package_path, const std::string& signature_base64,
                      std::optional<std::string> notes = std::nullopt) {
    // The second platform is a decoy. Its host is under the reserved .invalid domain, so choosing
    // the wrong entry cannot lead to a working download.
    nlohmann::json manifest = {
        {"version", version},
        {"pub_date", "2025-01-31T12:00:00Z"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", peer_->base_url() + package_path}, {"signature", signature_base64}}},
          {"darwin-aarch64", {{"url", "https://elsewhere.invalid/x"}, {"signature", "x"}}}}}};
    // Without notes the key is left out altogether rather than set to null.
    if (notes) manifest["notes"] = *notes;
    // The file is written before its route is added, so the route does not point at a missing
    // file. A second call for the same slug replaces both.
    peer_->write_file(slug + ".json", manifest.dump());
    route(manifest_path(slug), {{"file", slug + ".json"}, {"type", "application/json"}});
  }

  // The default signer is looked up at each call, so it needs SetUpTestSuite to have run. Pass
  // another pair as `by` to get a well-formed signature that does not belong to the configured
  // key.
  static std::string signature_of(const std::string& package, minisign::Algorithm algorithm,
                                  const signing::KeyPair& by = keys()) {
    auto text = *signing::sign_bytes(
        by, {reinterpret_cast<const std::uint8_t*>(package.data()), package.size()},
        "timestamp:1738324800\tfile:quillan", algorithm);
    // The signature text spans several lines, so the whole of it is encoded once more to travel as
    // a single manifest string.
    return minisign::to_base64({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }

  wexel::Result<wexel::OrderedJson> check(PendingUpdate& pending, const std::string& slug,
                                          std::optional<std::uint64_t> timeout_ms = std::nullopt,
                                          std::string server = "") {
    // An empty server selects the local peer, whose base URL is known only at run time and so
    // cannot be a default argument.
    if (server.empty()) server = peer_->base_url();
    // The callback gets a view, so log_ stores its own copy of each message for the test to
    // inspect after the call.
    return check_for_update(config(), kRunningVersion, pending, server, slug, timeout_ms,
                            [this](std::string_view m) { log_.emplace_back(m); });
  }

  std::vector<std::string> log_;

 private:
  nlohmann::json routes_;
  static inline std::unique_ptr<quillan::test::HttpsPeer> peer_;
  static inline std::unique_ptr<signing::KeyPair> keys_;
};

}  // namespace orvik_lib::app_update::testing

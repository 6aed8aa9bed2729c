/*
 * Pins the built-in application settings to literal values: content security policy, main window,
 * updater, package details, icon and command permissions. A deliberate change to a setting, such
 * as a version bump, has to be made here too. Checks that depend on how the build was configured
 * are guarded by a condition.
 */
#include <gtest/gtest.h>

#include "config/app_config.h"
#include "config/authority.h"

namespace {

using namespace orvik_lib::config;

TEST(AppConfig, ContentSecurityPolicyIsTheStoredText) {
  // A length mismatch points to a stray or lost character before the long texts are compared.
  EXPECT_EQ(kContentSecurityPolicy.size(), 318u);
  EXPECT_EQ(kContentSecurityPolicy,
            "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; img-src 'self' "
            "asset: http://asset.localhost blob: data:; media-src 'self' asset: "
            "http://asset.localhost blob: data:; font-src 'self' data:; style-src 'self' "
            "'unsafe-inline'; script-src 'self'; object-src 'none'; base-uri 'self'; "
            "frame-ancestors 'none'");
  // Without a configured service the policy is the stored text unchanged.
  if (service_origin().empty()) {
    EXPECT_EQ(content_security_policy(), kContentSecurityPolicy);
  }
}

TEST(AppConfig, OneCentredMainWindow) {
  const auto c = app_config();
  EXPECT_EQ(c.product_name, "Quillan");
  EXPECT_EQ(c.version, "0.159.0");
  EXPECT_EQ(c.identifier, "com.lumora.tempodeck.online");
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Quillan");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 800);
  EXPECT_EQ(w.min_height, 520);
  // Unset limits mean no maximum size, and the unset position goes with centring the window.
  EXPECT_FALSE(w.max_width.has_value());
  EXPECT_FALSE(w.max_height.has_value());
  EXPECT_FALSE(w.x.has_value());
  EXPECT_TRUE(w.center);
  EXPECT_TRUE(w.create && w.resizable && w.visible && w.decorations);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top);
  EXPECT_EQ(c.bundle.macos.minimum_system_version, "14.0");
  EXPECT_EQ(c.bundle.icon.size(), 5u);
}

TEST(AppConfig, UpdaterSettings) {
  const auto c = app_config();
  const auto& updater = c.plugins.at("updater");
  EXPECT_EQ(updater["windows"]["installMode"], "passive");
  const auto key = updater["pubkey"].get<std::string>();
  // The key in the plugin settings must be the one the accessor returns. A build may carry none,
  // so the length is checked only when there is one.
  EXPECT_EQ(key, std::string(updater_public_key()));
  if (!key.empty()) {
    EXPECT_EQ(key.size(), 152u);
  }
  EXPECT_EQ(c.plugins.size(), 1u);
}

TEST(AppConfig, PackageVersionAgreesWithTheVersionText) {
  const auto p = package_info();
  EXPECT_EQ(p.name, "Quillan");
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(p.version, (wexel::SemVer{0, 159, 0, "", ""}));
  // The version is held both as numbers and as text, and this keeps the two in step.
  EXPECT_EQ(p.version.to_string(), app_config().version);
  EXPECT_EQ(p.authors, "Lumora");
  EXPECT_EQ(p.description, "Velden");
  EXPECT_EQ(p.crate_name, "orvik");
}

TEST(AppConfig, ContextCarriesEverything) {
  auto ctx = build_app_context(nullptr);
  ASSERT_TRUE(ctx);
  EXPECT_FALSE(ctx->app_icon.has_value());
  EXPECT_EQ(ctx->default_window_icon.width, 32u);
  EXPECT_EQ(ctx->default_window_icon.height, 32u);
  // 32 × 32 pixels at four bytes each make 4096.
  EXPECT_EQ(ctx->default_window_icon.rgba.size(), 4096u);
  // Referenced in place: two contexts share the pixels.
  auto again = build_app_context(nullptr);
  EXPECT_EQ(ctx->default_window_icon.rgba.data(), again->default_window_icon.rgba.data());
  ASSERT_NE(ctx->authority, nullptr);
}

TEST(Authority, OwnCommandsFromTheAppOriginOnly) {
  auto authority = make_runtime_authority();
  ASSERT_TRUE(authority);
  EXPECT_TRUE((*authority)->check("audio_clock_now", {"main", "wexel://localhost"}));
  // Same command and same window label as the accepted call; only the origin differs, so the
  // refusal must come from it.
  auto refused = (*authority)->check("audio_clock_now", {"main", "https://elsewhere.example"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Command audio_clock_now not allowed by ACL");
}

}  // namespace

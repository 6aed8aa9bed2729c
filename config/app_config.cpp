/*
 * Turns the compiled-in constants and two build settings, the updater key and the service origin,
 * into the objects the shell starts from. The small builders each make one part, and
 * build_app_context joins them with the page assets and the runtime authority. It checks the
 * development address, the version and the permission grants in that order and returns the first
 * failure as text.
 */
#include "config/app_config.h"

#include "config/authority.h"

namespace orvik_lib::config {

namespace {

constexpr std::uint8_t kWindowIconPixels[] = {
#include "window_icon.inc"
};
// 4,096 bytes, four for each pixel. An icon of another size stops the build here, before
// default_window_icon() could describe it as 32 by 32.
static_assert(sizeof kWindowIconPixels == 32 * 32 * 4);

constexpr std::string_view kUpdaterPublicKey = QUILLAN_UPDATER_PUBKEY;
constexpr std::string_view kServiceOrigin = QUILLAN_SERVICE_ORIGIN;

bool parses_as_url(std::string_view url) {
  const auto scheme_end = url.find("://");
  return scheme_end != std::string_view::npos && scheme_end > 0 && url.size() > scheme_end + 3;
}

}  // namespace

std::string_view updater_public_key() { return kUpdaterPublicKey; }
std::string_view service_origin() { return kServiceOrigin; }

std::string content_security_policy() {
  std::string csp(kContentSecurityPolicy);
  if (!kServiceOrigin.empty()) {
    // The origin goes in behind the first occurrence of this text, which lies in connect-src. An
    // edit of kContentSecurityPolicy must keep it there, since the search result is used
    // unchecked.
    const std::string anchor = "http://ipc.localhost";
    csp.insert(csp.find(anchor) + anchor.size(), " " + std::string(kServiceOrigin));
  }
  return csp;
}

wexel::WindowConfig main_window_config() {
  wexel::WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = std::string(kProductName);
  w.width = 1280;
  w.height = 800;
  w.min_width = 800;
  w.min_height = 520;
  w.center = true;
  return w;
}

wexel::AppConfig app_config() {
  wexel::AppConfig c;
  c.product_name = std::string(kProductName);
  c.version = std::string(kVersion);
  c.identifier = std::string(kIdentifier);
  c.windows = {main_window_config()};
  c.security.csp = content_security_policy();
  c.build.dev_url = std::string(kDevUrl);
  c.build.frontend_dist = "../page/dist";
  c.bundle.icon = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                   "icons/icon.icns", "icons/icon.ico"};
  c.bundle.macos.minimum_system_version = "14.0";
  wexel::Json updater = wexel::Json::object();
  updater["pubkey"] = std::string(kUpdaterPublicKey);
  wexel::Json windows = wexel::Json::object();
  windows["installMode"] = "passive";
  updater["windows"] = std::move(windows);
  c.plugins.emplace("updater", std::move(updater));
  return c;
}

wexel::PackageInfo package_info() {
  wexel::PackageInfo p;
  p.name = std::string(kProductName);
  // This function cannot report an error, so a bad version becomes a default one.
  // build_app_context parses the version itself, fails if it is bad, and overwrites this field.
  p.version = wexel::parse_semver(kVersion).value_or(wexel::SemVer{});
  p.authors = "Lumora";
  p.description = "Velden";
  p.crate_name = "orvik";
  return p;
}

wexel::Icon default_window_icon() {
  // The span points at the static pixel array, which lives as long as the program.
  return wexel::Icon{std::span<const std::uint8_t>(kWindowIconPixels), 32, 32};
}

wexel::Result<wexel::Context> build_app_context(std::unique_ptr<wexel::Assets> assets) {
  wexel::Context ctx;
  ctx.config = app_config();
  if (!parses_as_url(ctx.config.build.dev_url))
    return wexel::err("invalid development address: " + ctx.config.build.dev_url);
  ctx.assets = std::move(assets);
  auto version = wexel::parse_semver(ctx.config.version);
  if (!version) return wexel::err("invalid package version: " + ctx.config.version);
  ctx.package_info = package_info();
  ctx.package_info.version = *version;
  auto authority = make_runtime_authority();
  if (!authority) return wexel::err("invalid permission grants: " + authority.error());
  ctx.authority = std::move(*authority);
  ctx.app_icon = std::nullopt;
  ctx.default_window_icon = default_window_icon();
  return ctx;
}

}  // namespace orvik_lib::config

// The shell's configuration record, filled by the application's compiled-in context.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wexel/json.h"

namespace wexel {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height, x, y;
  bool center = false;
  bool create = true, resizable = true, maximizable = true, minimizable = true, closable = true,
       focus = true, focusable = true, visible = true, decorations = true, shadow = true,
       drag_drop_enabled = true, allow_link_preview = true, general_autofill_enabled = true;
  bool fullscreen = false, maximized = false, transparent = false, always_on_top = false,
       always_on_bottom = false, visible_on_all_workspaces = false, content_protected = false,
       skip_taskbar = false, hidden_title = false, accept_first_mouse = false, incognito = false,
       zoom_hotkeys_enabled = false, browser_extensions_enabled = false, use_https_scheme = false,
       javascript_disabled = false, disable_input_accessory_view = false;
};

struct SecurityConfig {
  std::optional<std::string> csp;  // one policy text, directives joined by "; "
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
};

struct BuildConfig {
  std::string dev_url;        // development server (development builds only)
  std::string frontend_dist;  // page folder the asset table is built from
};

struct MacOSBundleConfig {
  std::string minimum_system_version;
};

struct BundleConfig {
  std::vector<std::string> icon;
  MacOSBundleConfig macos;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
  std::map<std::string, Json> plugins;  // plug-in name -> its settings
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release identifiers, empty when none
  std::string build;  // build metadata, empty when none
  std::string to_string() const;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};
std::optional<SemVer> parse_semver(std::string_view text);
// Orders by precedence (build metadata ignored): <0, 0, >0.
int compare_semver(const SemVer& a, const SemVer& b);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;  // project identifier
};

struct Icon {
  std::span<const std::uint8_t> rgba;  // referenced in place
  std::uint32_t width = 0, height = 0;
};

}  // namespace wexel

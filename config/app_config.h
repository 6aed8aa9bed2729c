// The compiled-in configuration from which the shell starts the application.
#pragma once

#include <memory>
#include <string_view>

#include "wexel/app.h"

namespace orvik_lib::config {

inline constexpr std::string_view kProductName = "Quillan";
inline constexpr std::string_view kVersion = "0.159.0";
inline constexpr std::string_view kIdentifier = "com.lumora.tempodeck.online";
inline constexpr std::string_view kBaseIdentifier = "com.lumora.tempodeck";
inline constexpr std::string_view kDevUrl = "http://localhost:5175/";
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; img-src 'self' asset: "
    "http://asset.localhost blob: data:; media-src 'self' asset: http://asset.localhost blob: "
    "data:; font-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self'; "
    "object-src 'none'; base-uri 'self'; frame-ancestors 'none'";

// The updater's public key and the record-upload service origin, both build settings.
std::string_view updater_public_key();
std::string_view service_origin();

// The policy actually configured: the text above, with the service's origin added to
// connect-src when a service is configured.
std::string content_security_policy();

wexel::WindowConfig main_window_config();
wexel::AppConfig app_config();
wexel::PackageInfo package_info();
wexel::Icon default_window_icon();

// Assembles the whole context; takes the embedded page assets.
// Fails only when a compiled-in value does not parse.
wexel::Result<wexel::Context> build_app_context(std::unique_ptr<wexel::Assets> assets);

}  // namespace orvik_lib::config

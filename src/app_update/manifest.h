// The update manifest the server answers with:
//   {"version": "1.2.0", "notes": "...", "pub_date": "2025-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64>"}}}
// `notes` and `pub_date` may be absent or null.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wexel/config.h"
#include "wexel/json.h"
#include "wexel/result.h"

namespace orvik_lib::app_update {

struct PlatformPackage {
  std::string url;
  std::string signature;
};

struct ReleaseManifest {
  wexel::SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  wexel::Json platforms;  // object: platform key -> package entry
};

wexel::Result<ReleaseManifest> parse_release_manifest(std::string_view body);

// The package entry for one platform key ("linux-x86_64").
wexel::Result<PlatformPackage> platform_package(const ReleaseManifest& manifest,
                                                std::string_view platform);

}  // namespace orvik_lib::app_update

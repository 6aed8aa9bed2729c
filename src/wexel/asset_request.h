// Answers a web-view request for a file of the application's own origin from the
// page-asset provider: path resolution with its fallbacks, the page policy, content type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wexel/assets.h"
#include "wexel/json.h"
#include "wexel/result.h"

namespace wexel {

inline constexpr std::string_view kAssetNotFound = "asset not found: {}";
// Placeholders a page may carry; each is replaced by a fresh nonce per response.
inline constexpr std::string_view kScriptNoncePlaceholder = "__WEXEL_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__WEXEL_STYLE_NONCE__";

struct AssetResponse {
  std::string path;  // the table key that was served, e.g. "/index.html"
  std::string content_type;
  Bytes body;
  std::optional<std::string> csp;  // the Content-Security-Policy header value (pages only)
};

// Resolves `url` (e.g. "wexel://localhost/assets/app.js") against the provider. Pages
// (".html") get the policy `csp_text` with the page's hashes and nonces added.
Result<AssetResponse> resolve_asset_request(const Assets& assets, std::string_view url,
                                            std::string_view app_origin, std::string_view csp_text);

// The request path before the lookup: the part after the origin (empty for any other
// origin), without query or fragment, one trailing "/" dropped, percent-decoded, then
// "index.html" when empty or else one leading "/" dropped.
std::string asset_request_path(std::string_view url, std::string_view app_origin);

// The names tried in turn for a request path.
std::vector<std::string> asset_lookup_candidates(std::string_view path);

// The policy for a page: `csp_text` split into directives, `script_sources` and the
// script nonce added to script-src, the style nonce added to style-src.
std::string page_policy(std::string_view csp_text, std::span<const std::string_view> script_sources,
                        std::optional<std::string_view> script_nonce,
                        std::optional<std::string_view> style_nonce);

// The content type from the file name, or sniffed from the bytes for unknown names.
std::string content_type_for(std::string_view name, std::span<const std::uint8_t> bytes);

// `bytes` as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace wexel

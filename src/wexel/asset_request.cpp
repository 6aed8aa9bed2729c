/*
 * Turns a request URL into a response in one pass: the URL becomes a lookup path, the path becomes
 * a list of candidate names, and the first name the provider knows is served. Pages are rewritten
 * on the way: invalid UTF-8 is replaced, nonce placeholders are filled in, and the policy is
 * extended with the matching nonces and hashes. Policy text is split into directives, changed as a
 * list and joined again. The content type comes from the name that was found, with the bytes as
 * fallback. Apart from the one-time sodium start-up, the functions keep no state between calls.
 */
#include "wexel/asset_request.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "wexel/text.h"

namespace wexel {
namespace {

constexpr std::string_view kIndexPage = "index.html";
constexpr std::string_view kScriptSrc = "script-src";
constexpr std::string_view kStyleSrc = "style-src";
constexpr std::string_view kDefaultSrc = "default-src";

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 0x7f have where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it is. "%2F" gives 2 *
    // 16 + 15 = 47, which is "/".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      // Together with the loop's own step this passes all three characters. The output is not
      // scanned again, so "%2541" ends as "%41" and not as "A".
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string fresh_nonce() {
  // A function-local static is initialised once even when several threads arrive together, so
  // sodium is started before the first random bytes are drawn.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  std::array<unsigned char, 16> raw;
  randombytes_buf(raw.data(), raw.size());
  // 16 bytes encode to 24 base64 characters; the macro also counts the terminating zero, which the
  // conversion to std::string relies on.
  char b64[sodium_base64_ENCODED_LEN(16, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, raw.data(), raw.size(), sodium_base64_VARIANT_ORIGINAL);
  return b64;
}

// The search resumes behind the inserted text, so a replacement that contains `what` is not
// replaced again. `what` must not be empty, or the loop would not end.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

// Only the text is folded to lower case, so `suffix` must already be lower case.
bool ends_with_ci(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && lower(text.substr(text.size() - suffix.size())) == suffix;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic, std::size_t at = 0) {
  if (bytes.size() < at + magic.size()) return false;
  // The size check above keeps the offset inside the buffer. Comparing as unsigned bytes matters
  // for values such as 0x89, which are negative where char is signed.
  return std::equal(magic.begin(), magic.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
}

std::string sniff_content_type(std::span<const std::uint8_t> bytes) {
  using namespace std::string_view_literals;
  struct Magic {
    std::string_view bytes;
    std::size_t at;
    std::string_view type;
  };
  // The sv suffix keeps the zero bytes inside a signature: "\0asm" has length 4, while a plain C
  // string would end before its first character. Entries are tried in order and the first match
  // wins.
  static constexpr Magic kMagic[] = {
      {"\x89PNG\r\n\x1a\n"sv, 0, "image/png"},
      {"\xff\xd8\xff"sv, 0, "image/jpeg"},
      {"GIF87a"sv, 0, "image/gif"},
      {"GIF89a"sv, 0, "image/gif"},
      {"WEBP"sv, 8, "image/webp"},
      {"WAVE"sv, 8, "audio/wav"},
      {"glTF"sv, 0, "model/gltf-binary"},
      {"\0asm"sv, 0, "application/wasm"},
      {"wOF2"sv, 0, "font/woff2"},
      {"wOFF"sv, 0, "font/woff"},
      {"ID3"sv, 0, "audio/mpeg"},
      {"\x00\x00\x01\x00"sv, 0, "image/x-icon"},
      {"%PDF-"sv, 0, "application/pdf"},
  };
  for (const Magic& m : kMagic) {
    // Signatures at a non-zero offset belong to RIFF containers, where "RIFF" and a four-byte size
    // come before the format name at byte 8. Without the first test, unrelated data with "WEBP" at
    // that place would match.
    if ((m.at == 0 || starts_with(bytes, "RIFF")) && starts_with(bytes, m.bytes, m.at)) {
      return std::string(m.type);
    }
  }
  // An MPEG audio frame starts with eleven set bits: a full 0xff and the top three bits of the
  // next byte. For 0xff 0xfb, 0xfb & 0xe0 is 0xe0, so it matches.
  if (bytes.size() >= 2 && bytes[0] == 0xff && (bytes[1] & 0xe0) == 0xe0) return "audio/mpeg";

  // Markup: look at the start of the text, past white space and a byte-order mark.
  std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                        std::min<std::size_t>(bytes.size(), 512));
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  const std::string head = lower(text);
  if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
  // An XML prolog alone does not tell the format, so "<svg" must also appear within the part of
  // the text examined, at most 512 bytes.
  if (head.starts_with("<svg") ||
      (head.starts_with("<?xml") && head.find("<svg") != std::string::npos)) {
    return "image/svg+xml";
  }
  return "application/octet-stream";
}

struct Directive {
  std::string name;  // lower case
  std::vector<std::string> sources;
};

// The first word between two semicolons becomes the name and the rest become sources. Order and
// repeated directives are kept. Empty parts, as after a trailing ";", yield nothing, so an empty
// text gives an empty list.
std::vector<Directive> split_policy(std::string_view csp_text) {
  std::vector<Directive> out;
  std::size_t start = 0;
  while (start <= csp_text.size()) {
    std::size_t end = csp_text.find(';', start);
    if (end == std::string_view::npos) end = csp_text.size();
    const std::string_view part = csp_text.substr(start, end - start);
    Directive d;
    std::size_t i = 0;
    while (i < part.size()) {
      while (i < part.size() && is_space(part[i])) ++i;
      const std::size_t token_start = i;
      while (i < part.size() && !is_space(part[i])) ++i;
      // White space at the end of a part leads here without a token; going on would record an
      // empty source.
      if (i == token_start) break;
      const std::string_view token = part.substr(token_start, i - token_start);
      if (d.name.empty()) {
        d.name = lower(token);
      } else {
        d.sources.emplace_back(token);
      }
    }
    if (!d.name.empty()) out.push_back(std::move(d));
    start = end + 1;
  }
  return out;
}

void add_sources(std::vector<Directive>& policy, std::string_view name,
                 const std::vector<std::string>& sources) {
  // With nothing to add the policy must stay untouched, so no directive is created.
  if (sources.empty()) return;
  auto it = std::find_if(policy.begin(), policy.end(),
                         [&](const Directive& d) { return d.name == name; });
  if (it == policy.end()) {
    // A new directive starts from what default-src allowed, so nothing that used to load
    // stops loading.
    Directive d{std::string(name), {}};
    auto fallback = std::find_if(policy.begin(), policy.end(),
                                 [](const Directive& p) { return p.name == kDefaultSrc; });
    if (fallback != policy.end()) d.sources = fallback->sources;
    policy.push_back(std::move(d));
    // push_back may move the vector's storage, which invalidates `it` and `fallback`; the position
    // is therefore taken afresh, and the fallback's sources were copied before the push.
    it = policy.end() - 1;
  }
  for (const std::string& s : sources) {
    if (std::find(it->sources.begin(), it->sources.end(), s) == it->sources.end()) {
      it->sources.push_back(s);
    }
  }
}

}  // namespace

// Decodes strictly: a lead byte fixes how many continuation bytes must follow and the range of the
// first one. Valid sequences are copied unchanged, so valid UTF-8 comes out byte for byte the
// same.
std::string to_utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xef\xbf\xbd";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // bounds of the first continuation byte
    // 0xc0 and 0xc1 could only start overlong forms, and 0xf5 and above would pass U+10FFFF, so
    // they fall to the last branch together with stray continuation bytes.
    if (b >= 0xc2 && b <= 0xdf) {
      need = 1;
    } else if (b >= 0xe0 && b <= 0xef) {
      need = 2;
      // After 0xe0 a lower second byte would be an overlong form; after 0xed a higher one would
      // encode a surrogate.
      if (b == 0xe0) lo = 0xa0;
      if (b == 0xed) hi = 0x9f;
    } else if (b >= 0xf0 && b <= 0xf4) {
      need = 3;
      // The same bounds for four bytes: 0xf0 must reach at least U+10000, and 0xf4 must not pass
      // U+10FFFF.
      if (b == 0xf0) lo = 0x90;
      if (b == 0xf4) hi = 0x8f;
    } else {
      out.append(kReplacement);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      if (j >= bytes.size()) break;
      const auto c = static_cast<unsigned char>(bytes[j]);
      if (c < (k == 0 ? lo : 0x80) || c > (k == 0 ? hi : 0xbf)) break;
    }
    if (j - i == need + 1) {
      out.append(bytes.substr(i, need + 1));
    } else {
      out.append(kReplacement);  // the maximal invalid prefix becomes one replacement
    }
    // The byte that broke the sequence is not consumed but examined as a new start. For E2 82 41
    // the loop stops at 41, one replacement is written, and "A" follows as itself. Since j is at
    // least i + 1, the loop always advances.
    i = j;
  }
  return out;
}

std::string asset_request_path(std::string_view url, std::string_view app_origin) {
  std::string_view path;
  if (url.starts_with(app_origin)) {
    const std::string_view rest = url.substr(app_origin.size());
    // "wexel://localhost.evil/..." is another origin, not a path of ours.
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') {
      path = rest;
    }
  }
  // The cut comes before decoding, so an encoded "%3F" or "%23" stays part of the file name
  // instead of starting a query or fragment.
  path = path.substr(0, path.find_first_of("?#"));
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = to_utf8_lossy(percent_decode(path));
  if (decoded.empty()) return std::string(kIndexPage);
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

// "docs" gives "docs", "docs.html", "docs/index.html" and "index.html". The last entry makes an
// unknown path fall back to the index page. A path of "index.html" would list that name twice, so
// the repeat is dropped.
std::vector<std::string> asset_lookup_candidates(std::string_view path) {
  std::vector<std::string> out;
  for (std::string c : {std::string(path), std::string(path) + ".html",
                        std::string(path) + "/index.html", std::string(kIndexPage)}) {
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(std::move(c));
  }
  return out;
}

std::string page_policy(std::string_view csp_text, std::span<const std::string_view> script_sources,
                        std::optional<std::string_view> script_nonce,
                        std::optional<std::string_view> style_nonce) {
  // With a script nonce abc, "default-src 'self'" becomes "default-src 'self'; script-src 'self'
  // 'nonce-abc'". Directive names come out in lower case, and sources already listed are not
  // repeated.
  std::vector<Directive> policy = split_policy(csp_text);
  std::vector<std::string> scripts(script_sources.begin(), script_sources.end());
  if (script_nonce) scripts.push_back("'nonce-" + std::string(*script_nonce) + "'");
  add_sources(policy, kScriptSrc, scripts);
  if (style_nonce) add_sources(policy, kStyleSrc, {"'nonce-" + std::string(*style_nonce) + "'"});
  std::string out;
  for (const Directive& d : policy) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) out += " " + s;
  }
  return out;
}

std::string content_type_for(std::string_view name, std::span<const std::uint8_t> bytes) {
  struct ByExtension {
    std::string_view ext;
    std::string_view type;
  };
  static constexpr ByExtension kTypes[] = {
      {".html", "text/html"},       {".htm", "text/html"},    {".js", "text/javascript"},
      {".mjs", "text/javascript"},  {".css", "text/css"},     {".json", "application/json"},
      {".svg", "image/svg+xml"},    {".png", "image/png"},    {".webp", "image/webp"},
      {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},  {".glb", "model/gltf-binary"},
      {".gltf", "model/gltf+json"}, {".mp3", "audio/mpeg"},   {".wav", "audio/wav"},
      {".woff2", "font/woff2"},     {".ico", "image/x-icon"}, {".wasm", "application/wasm"},
  };
  // A known extension decides without a look at the bytes. The dot is part of the comparison, and
  // since the end of the name must match, "app.json" is not taken for ".js".
  for (const ByExtension& t : kTypes) {
    if (ends_with_ci(name, t.ext)) return std::string(t.type);
  }
  return sniff_content_type(bytes);
}

Result<AssetResponse> resolve_asset_request(const Assets& assets, std::string_view url,
                                            std::string_view app_origin,
                                            std::string_view csp_text) {
  const std::string path = asset_request_path(url, app_origin);
  for (const std::string& name : asset_lookup_candidates(path)) {
    std::optional<Bytes> bytes = assets.get(name);
    if (!bytes) continue;
    AssetResponse response;
    response.path = name.starts_with('/') ? name : "/" + name;
    if (ends_with_ci(name, ".html")) {
      std::string page = to_utf8_lossy(
          std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      // A policy of nothing but white space and semicolons counts as none: the page then gets no
      // header and its placeholders stay in the text.
      if (csp_text.find_first_not_of(" \t\r\n;") != std::string_view::npos) {
        std::optional<std::string> script_nonce, style_nonce;
        // One nonce serves every occurrence in this response, and the same value goes into the
        // header. A page without the placeholder adds no nonce to the policy.
        if (page.find(kScriptNoncePlaceholder) != std::string::npos) {
          script_nonce = fresh_nonce();
          replace_all(page, kScriptNoncePlaceholder, *script_nonce);
        }
        if (page.find(kStyleNoncePlaceholder) != std::string::npos) {
          style_nonce = fresh_nonce();
          replace_all(page, kStyleNoncePlaceholder, *style_nonce);
        }
        // The hashes are looked up by the name that was found, with its leading "/", and not by
        // the requested path, so a fallback page gets its own hashes.
        const std::vector<std::string_view> hashes = assets.csp_hashes(response.path);
        response.csp = page_policy(csp_text, hashes, script_nonce, style_nonce);
      }
      bytes = Bytes(page.begin(), page.end());
    }
    response.content_type = content_type_for(name, *bytes);
    response.body = std::move(*bytes);
    return response;
  }
  // Reached only when the index page is missing too, as it is the last candidate. The text names
  // the requested path.
  return err(format_text(kAssetNotFound, {path}));
}

}  // namespace wexel

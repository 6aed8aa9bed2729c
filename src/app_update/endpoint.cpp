/*
 * Builds the update address as a template and later fills it in. update_endpoint cleans the server
 * text, checks it and the slug, joins them with three placeholders and has curl parse the result,
 * returning the URL and its scheme as curl read them. fill_endpoint then replaces the
 * placeholders, in braces or percent-encoded form, so it works whether or not the braces were
 * encoded on the way. The functions share only constants, and failures come back as texts.
 */
#include "app_update/endpoint.h"

#include <curl/curl.h>

#include <array>
#include <cctype>
#include <memory>

#include "app_update/texts.h"
#include "wexel/text.h"

namespace orvik_lib::app_update {

namespace {

// UTF-8 forms of the Unicode White_Space characters above ASCII.
constexpr std::array<std::string_view, 18> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Returns the byte length of one white-space character, not a flag, because the wide ones take two
// or three bytes; 0 means there is none and ends the trimming loop.
std::size_t space_at_start(std::string_view s) {
  if (s.empty()) return 0;
  if (ascii_space(s.front())) return 1;
  for (auto w : kWideSpaces)
    if (s.starts_with(w)) return w.size();
  return s.starts_with(kIdeographicSpace) ? kIdeographicSpace.size() : 0;
}

std::size_t space_at_end(std::string_view s) {
  if (s.empty()) return 0;
  if (ascii_space(s.back())) return 1;
  for (auto w : kWideSpaces)
    if (s.ends_with(w)) return w.size();
  return s.ends_with(kIdeographicSpace) ? kIdeographicSpace.size() : 0;
}

// Lower-case letters, digits and hyphens only, so a slug stays a single path segment and cannot
// bring in a slash, a query or a brace.
bool valid_slug(std::string_view slug) {
  if (slug.empty()) return false;
  for (char c : slug)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Finds `name` as "{{name}}" or as "%7B%7Bname%7D%7D" (hex digits in either case).
std::size_t match_placeholder(std::string_view s, std::size_t at, std::string_view name) {
  // Returns the length matched at this position, or 0. For "arch", the brace form gives 8 and the
  // encoded form 6 + 4 + 6 = 16. The name itself must match in exact case in both forms.
  auto rest = s.substr(at);
  const std::string plain = "{{" + std::string(name) + "}}";
  if (rest.starts_with(plain)) return plain.size();
  // A prefix test: a may be longer than b, and only the first b.size() characters are compared.
  auto iequal = [](std::string_view a, std::string_view b) {
    if (a.size() < b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) !=
          std::tolower(static_cast<unsigned char>(b[i])))
        return false;
    return true;
  };
  const std::string open = "%7b%7b", close = "%7d%7d";
  if (!iequal(rest, open)) return 0;
  rest.remove_prefix(open.size());
  if (!rest.starts_with(name)) return 0;
  rest.remove_prefix(name.size());
  if (!iequal(rest, close)) return 0;
  return open.size() + name.size() + close.size();
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  while (auto n = space_at_start(text)) text.remove_prefix(n);
  while (auto n = space_at_end(text)) text.remove_suffix(n);
  return text;
}

wexel::Result<UpdateEndpoint> update_endpoint(std::string_view server, std::string_view slug) {
  auto cleaned = trim_unicode_whitespace(server);
  while (cleaned.ends_with('/')) cleaned.remove_suffix(1);
  if (!cleaned.starts_with("https://") && !cleaned.starts_with("http://"))
    return wexel::err(std::string(texts::kServerScheme));
  if (!valid_slug(slug)) return wexel::err(std::string(texts::kInvalidSlug));

  const std::string text = std::string(cleaned) + "/api/software/updates/" + std::string(slug) +
                           "/{{target}}/{{arch}}/{{current_version}}";
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return wexel::err(wexel::format_text(texts::kInvalidUrl, {"out of memory"}));
  // Parsing here turns a malformed address into an error text now, not at request time.
  if (auto rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_URLENCODE);
      rc != CURLUE_OK)
    return wexel::err(wexel::format_text(texts::kInvalidUrl, {curl_url_strerror(rc)}));

  UpdateEndpoint endpoint;
  char* part = nullptr;
  if (auto rc = curl_url_get(url.get(), CURLUPART_URL, &part, 0); rc != CURLUE_OK)
    return wexel::err(wexel::format_text(texts::kInvalidUrl, {curl_url_strerror(rc)}));
  // Copied first, because curl allocated the string and it must be released with curl_free.
  endpoint.url = part;
  curl_free(part);
  if (auto rc = curl_url_get(url.get(), CURLUPART_SCHEME, &part, 0); rc != CURLUE_OK)
    return wexel::err(wexel::format_text(texts::kInvalidUrl, {curl_url_strerror(rc)}));
  endpoint.scheme = part;
  curl_free(part);
  return endpoint;
}

std::string fill_endpoint(std::string_view url, std::string_view target, std::string_view arch,
                          std::string_view current_version) {
  // One left-to-right pass: an inserted value is never scanned again, so a version that happened
  // to contain "{{arch}}" would stay as written.
  const std::array<std::pair<std::string_view, std::string_view>, 3> fills = {
      {{"target", target}, {"arch", arch}, {"current_version", current_version}}};
  std::string out;
  out.reserve(url.size() + 32);
  for (std::size_t i = 0; i < url.size();) {
    bool filled = false;
    for (auto [name, value] : fills) {
      if (auto n = match_placeholder(url, i, name)) {
        out.append(value);
        i += n;
        filled = true;
        break;
      }
    }
    // Nothing matched at this position, so one byte is copied and the scan moves on; a lone brace
    // or percent sign passes through unchanged.
    if (!filled) out.push_back(url[i++]);
  }
  return out;
}

}  // namespace orvik_lib::app_update

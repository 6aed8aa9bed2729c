/*
 * Performs one blocking HTTPS GET through curl and streams the reply to the caller's sink.
 * http_get sets up a Transfer on its stack and hands it to the callbacks: on_header gathers the
 * head, on_body delivers that head once and then each piece, and on_progress aborts a transfer
 * that has stopped growing. After the transfer, http_get turns the sink's error, a stall or a curl
 * failure into one error text. An HTTP error status is not a failure here: the head is returned
 * and the caller must look at its status.
 */
#include "app_update/http_client.h"

#include <curl/curl.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "app_update/texts.h"
#include "wexel/text.h"

namespace orvik_lib::app_update {

namespace {

// call_once makes the first request do the global set-up, even when several threads start requests
// together.
void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Accepts digits only, through to the end: "120" gives 120, while "12x", "-1" and a number beyond
// 64 bits give no length.
std::optional<std::uint64_t> parse_length(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

struct Transfer {
  const HttpBodySink* sink = nullptr;
  HttpHead head;
  bool head_sent = false;
  // Kept here because curl reports a stopped callback only as a generic code, without the sink's
  // own text.
  std::optional<std::string> error;  // set when the sink stopped the transfer
  // Stall watch: when the received count last grew.
  std::chrono::steady_clock::duration stall_limit{};
  curl_off_t last_bytes = 0;
  // Starts when the Transfer is created, so time spent connecting or waiting for the first byte
  // counts towards the stall limit.
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
  bool stalled = false;

  // Marks the head as sent before calling the sink, so the sink sees it at most once, even if it
  // refuses it.
  bool send_head() {
    if (head_sent) return true;
    head_sent = true;
    if (!sink->on_head) return true;
    if (auto s = sink->on_head(head); !s) {
      error = s.error();
      return false;
    }
    return true;
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new response (redirect, interim reply or the final one): start over.
    t->head = HttpHead{};
    // "HTTP/1.1 404 Not Found" leaves "404 Not Found", split into status 404 and reason "Not
    // Found". "HTTP/2 200" has no second space, so the reason stays empty.
    auto rest = trim(
        line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1));
    auto sp = rest.find(' ');
    auto code = rest.substr(0, sp);
    std::from_chars(code.data(), code.data() + code.size(), t->head.status);
    if (sp != std::string_view::npos) t->head.reason = std::string(trim(rest.substr(sp + 1)));
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    if (iequals(trim(line.substr(0, colon)), "content-length"))
      t->head.content_length = parse_length(trim(line.substr(colon + 1)));
  }
  // curl treats any other count as an error and ends the transfer.
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // The head goes out with the first piece, when the final headers are in. Returning 0 for a
  // non-empty piece makes curl stop, and the sink's text is already in error.
  if (!t->send_head()) return 0;
  if (t->sink->on_piece) {
    if (auto s = t->sink->on_piece({reinterpret_cast<const std::uint8_t*>(data), size * count});
        !s) {
      t->error = s.error();
      return 0;
    }
  }
  return size * count;
}

// curl calls this even while no data arrives, which is what lets a silent connection be noticed.
// With a limit of 30 seconds, any change in the count restarts the 30 seconds.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (received != t->last_bytes) {
    t->last_bytes = received;
    t->last_progress = now;
  } else if (now - t->last_progress >= t->stall_limit) {
    t->stalled = true;
    return 1;  // abort the transfer
  }
  return 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// The table wins over the server's wording: 404 with reason "Nope" gives "404 Not Found". An
// unlisted 299 gives "299 Odd" with reason "Odd", or plain "299" without one.
std::string status_text(long status, std::string_view reason) {
  static const std::pair<long, const char*> kReasons[] = {
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {204, "No Content"},
      {206, "Partial Content"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {408, "Request Timeout"},
      {410, "Gone"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
  };
  for (auto [code, text] : kReasons)
    if (code == status) return std::to_string(status) + " " + text;
  if (!reason.empty()) return std::to_string(status) + " " + std::string(reason);
  return std::to_string(status);
}

wexel::Result<HttpHead> http_get(const std::string& url, const HttpOptions& options,
                                 const HttpBodySink& sink) {
  init_curl();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return wexel::err(wexel::format_text(texts::kRequestFailed, {"cannot start curl"}));
  CURL* c = curl.get();
  char errbuf[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.sink = &sink;

  std::unique_ptr<curl_slist, ListDeleter> headers;
  if (!options.accept.empty())
    headers.reset(curl_slist_append(nullptr, ("Accept: " + options.accept).c_str()));

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Only https is allowed, for the first request and for redirects, so a plain http address fails
  // in curl_easy_perform.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // A non-empty setting names the CA file to verify against; the peer and host checks stay on
  // either way.
  if (const char* ca = std::getenv(kCaFileSetting); ca && *ca)
    curl_easy_setopt(c, CURLOPT_CAINFO, ca);
  // Keeps curl from using signals for its timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "quillan-updater");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // Limits the whole request, body included; zero sets no total limit, which suits a long download
  // watched by the stall limit.
  if (options.timeout.count() > 0)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  // The same limit bounds the connection phase and the gaps between received data. on_progress
  // runs only because NOPROGRESS is switched to 0.
  if (options.stall_limit.count() > 0) {
    transfer.stall_limit = options.stall_limit;
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.stall_limit.count()));
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  const CURLcode rc = curl_easy_perform(c);
  // Checked before rc, since a refusal by the sink also makes curl fail and its text would
  // otherwise be lost.
  if (transfer.error) return wexel::err(std::move(*transfer.error));
  if (rc != CURLE_OK) {
    // With no total limit set, a curl timeout is put down to the connect limit and reported as a
    // stall too.
    if (transfer.stalled || (rc == CURLE_OPERATION_TIMEDOUT && options.stall_limit.count() > 0 &&
                             options.timeout.count() == 0))
      return wexel::err(wexel::format_text(texts::kDownloadStalled,
                                           {std::to_string(options.stall_limit.count())}));
    // The error buffer holds the more specific text when curl filled it; otherwise the generic
    // text for the code is used.
    const std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return wexel::err(wexel::format_text(texts::kRequestFailed, {detail}));
  }
  // A reply with an empty body may never reach on_body, so the sink gets its head here; after a
  // body this does nothing.
  if (!transfer.send_head()) return wexel::err(std::move(*transfer.error));
  return transfer.head;
}

}  // namespace orvik_lib::app_update

// The IPC scheme: page calls as POST requests, raw bytes included.
#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wexel/text.h"
#include "wexel/window_gtk_internal.h"

namespace wexel::gtk {

namespace {

// Text that GLib refuses to unescape, such as a stray "%" in "100%" or an encoded zero byte, comes
// back unchanged instead of failing the call; "a%20b" becomes "a b".
std::string percent_decode(const char* text) {
  char* decoded = g_uri_unescape_string(text, nullptr);
  if (!decoded) return text;
  std::string out(decoded);
  g_free(decoded);
  return out;
}

// The request's body; reading stops once it is longer than `limit`.
Bytes read_body(WebKitURISchemeRequest* request, std::size_t limit) {
  Bytes out;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return out;
  std::uint8_t buf[16384];
  // A body of exactly `limit` bytes needs one more read to tell its end from an excess. The result
  // may therefore pass the limit by up to one buffer (16384 bytes), and the caller detects an
  // oversized body by comparing sizes.
  while (out.size() <= limit) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  g_object_unref(in);
  return out;
}

// Any origin other than an exact match of kAppOrigin gets an empty list, so the browser keeps the
// reply from that page's script.
std::vector<std::pair<std::string, std::string>> cors_headers(const std::string& origin) {
  std::vector<std::pair<std::string, std::string>> h;
  if (origin == kAppOrigin) {
    h.emplace_back("Access-Control-Allow-Origin", origin);
    h.emplace_back("Access-Control-Allow-Methods", "POST");
    h.emplace_back("Access-Control-Allow-Headers", "*");
    h.emplace_back("Access-Control-Max-Age", "86400");
  }
  return h;
}

void receive_ipc_request(WebKitURISchemeRequest* request) {
  auto core = g_core;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const std::string origin = origin_header ? origin_header : "";

  // A CORS preflight carries no call: it is answered at once, before a command is read or a
  // Responder made.
  if (method && std::string_view(method) == "OPTIONS") {
    finish_with_bytes(request, 204, "text/plain", {}, cors_headers(origin));
    return;
  }

  InvokeRequest req;
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Only one leading slash is dropped, and before decoding, so "/a%2Fb" gives the command "a/b".
  req.cmd = percent_decode(path && *path == '/' ? path + 1 : (path ? path : ""));
  req.caller.window_label = g_host.label_of(webkit_uri_scheme_request_get_web_view(request));
  if (headers) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          std::string key(name);
          // Lower-casing lets the lookups below match however the header was spelled; of names
          // that end up equal, the last value stays.
          std::transform(key.begin(), key.end(), key.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
          (*static_cast<std::map<std::string, std::string>*>(data))[key] = percent_decode(value);
        },
        &req.headers);
  }
  ArrivingCall arriving;
  arriving.claimed_origin = origin;
  if (auto token = req.headers.find(std::string(kCallTokenHeader));
      token != req.headers.end() && token->second == core->call_token)
    arriving.carries_token = true;
  Bytes body = read_body(request, kMaxCallBytes);
  arriving.too_large = body.size() > kMaxCallBytes;
  const auto type = req.headers.count("content-type") ? req.headers["content-type"] : "";
  // A prefix test, so parameters after the media type still select raw bytes; every other type, or
  // none, is passed on as text.
  if (type.rfind("application/octet-stream", 0) == 0) {
    arriving.raw = true;
    arriving.bytes = std::move(body);
  } else {
    arriving.text.assign(body.begin(), body.end());
  }
  arriving.request = std::move(req);

  // The answer may come after this handler has returned; this reference keeps the request alive
  // until the posted task has finished it.
  g_object_ref(request);
  auto cors = cors_headers(origin);
  // Made without `takes_pieces`, so the sink finds the whole reply in `reply.body`.
  auto responder = std::make_shared<Responder>([core, request, cors](IpcReply reply) {
    // Replies take the same ordered queue as events, so a command's events reach the
    // page before its reply, wherever the command ran.
    core->main.post([request, cors, reply = std::move(reply)]() mutable {
      finish_with_bytes(request, reply.status, reply.content_type, std::move(reply.body), cors);
      g_object_unref(request);
    });
  });
  enter_call(std::move(arriving), std::move(responder));
}

}  // namespace

void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer) {
  // Exceptions stop here because they must not unwind through the C code that calls this handler.
  try {
    receive_ipc_request(request);
  } catch (const std::exception& e) {
    log_error("a page call over the IPC scheme", e.what());
    GError* error = g_error_new_literal(g_quark_from_static_string("wexel-ipc"), 500, e.what());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

}  // namespace wexel::gtk

// The app scheme: the page's files from the asset table, under the page's security policy.
#include <libsoup/soup.h>

#include <string>
#include <utility>
#include <vector>

#include "wexel/asset_request.h"
#include "wexel/window_gtk_internal.h"

namespace wexel::gtk {

void finish_with_bytes(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                       Bytes body,
                       const std::vector<std::pair<std::string, std::string>>& headers) {
  // The body moves to the heap so that GBytes can point at its data without a copy. The free
  // function deletes it with the last reference, which may be after this function returns, because
  // the stream holds a reference of its own.
  auto* owned = new Bytes(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<Bytes*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(h, "Content-Type", content_type.c_str());
  for (const auto& [name, value] : headers)
    soup_message_headers_append(h, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These three drop only the references made here; whatever still has to be read stays alive
  // through the references WebKit and the stream hold.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer) {
  auto core = g_core;
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  // The request is used after this callback has returned, so it needs its own reference. The
  // posted function gives it back on both its success and its error path.
  g_object_ref(request);
  // The lookup runs on the runtime; the WebKit calls wait for the function posted back to the main
  // thread. The URI travels as an owned string, since WebKit's pointer need not last that long.
  core->runtime.spawn([core, request, uri = std::move(uri)] {
    auto resolved = resolve_asset_request(*core->ctx.assets, uri, kAppOrigin,
                                          core->ctx.config.security.csp.value_or(""));
    // The lambda is mutable so that the body can be moved out of the result instead of copied.
    core->main.post([request, resolved = std::move(resolved)]() mutable {
      if (!resolved) {
        GError* e = g_error_new_literal(g_quark_from_static_string("wexel-asset"), 404,
                                        resolved.error().c_str());
        webkit_uri_scheme_request_finish_error(request, e);
        g_error_free(e);
      } else {
        std::vector<std::pair<std::string, std::string>> headers;
        if (resolved->csp) headers.emplace_back("Content-Security-Policy", *resolved->csp);
        finish_with_bytes(request, 200, resolved->content_type, std::move(resolved->body), headers);
      }
      g_object_unref(request);
    });
  });
}

}  // namespace wexel::gtk

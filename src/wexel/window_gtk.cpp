// GTK and WebKit stay inside this file; everything else talks to AppCore and PageHost.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wexel/asset_request.h"
#include "wexel/builder.h"
#include "wexel/core.h"
#include "wexel/press_time.h"
#include "wexel/single_instance.h"
#include "wexel/text.h"
#include "wexel/window.h"

namespace wexel {

namespace {

struct WindowEntry {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // The origin of the document committed in the top frame (empty before the first).
  std::string document_origin;
};

std::string origin_of(const char* uri) {
  if (!uri) return {};
  std::string_view u(uri);
  const auto scheme_end = u.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const auto path_start = u.find('/', scheme_end + 3);
  return std::string(u.substr(0, path_start));
}

std::shared_ptr<AppCore> g_core;

std::string js_text(std::string_view s) {
  return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string js_value(const OrderedJson& v) {
  return v.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// The pages of the windows, reached on the main thread through the ordered queue.
class GtkHost final : public PageHost {
 public:
  std::vector<WindowEntry> windows;

  void post(std::function<void()> fn) override { g_core->main.post(std::move(fn)); }

  void emit(std::string_view label, std::string_view event, const OrderedJson& payload,
            double emitted_wall_ms) override {
    eval(label, "window.__WEXEL_INTERNALS__&&window.__WEXEL_INTERNALS__.emit(" + js_text(event) +
                    "," + js_value(payload) + "," + js_value(OrderedJson(emitted_wall_ms)) + ");");
  }

  void channel(std::uint64_t id, std::uint64_t index, const OrderedJson& message) override {
    eval("", "window.__WEXEL_INTERNALS__&&window.__WEXEL_INTERNALS__.channel(" +
                 std::to_string(id) + "," + std::to_string(index) + "," + js_value(message) + ");");
  }

  bool has_window() const override { return !windows.empty(); }

  void eval(std::string_view label, const std::string& script) override {
    for (auto& w : windows) {
      if (!label.empty() && w.label != label) continue;
      // Events and messages are for the application's own documents only.
      if (w.document_origin != kAppOrigin) continue;
      webkit_web_view_evaluate_javascript(w.view, script.c_str(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    }
  }

  Status set_zoom(std::string_view label, double factor) override {
    for (auto& w : windows) {
      if (w.label == label) {
        webkit_web_view_set_zoom_level(w.view, factor);
        return {};
      }
    }
    return err("window not found: " + std::string(label));
  }

  std::string label_of(WebKitWebView* view) const {
    for (const auto& w : windows)
      if (w.view == view) return w.label;
    return {};
  }

  WindowEntry* entry_of(WebKitWebView* view) {
    for (auto& w : windows)
      if (w.view == view) return &w;
    return nullptr;
  }
};

const auto g_host_owner = std::make_shared<GtkHost>();
GtkHost& g_host = *g_host_owner;

// ---- responses

void finish_with_bytes(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                       Bytes body,
                       const std::vector<std::pair<std::string, std::string>>& headers) {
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
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- the app scheme: page files from the asset table

void on_app_scheme(WebKitURISchemeRequest* request, gpointer) {
  auto core = g_core;
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  g_object_ref(request);
  core->runtime.spawn([core, request, uri = std::move(uri)] {
    auto resolved = resolve_asset_request(*core->ctx.assets, uri, kAppOrigin,
                                          core->ctx.config.security.csp.value_or(""));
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

// ---- one entry for the calls of both transports

// Calls are handed to the router in the order they arrived. A large argument text is
// parsed on the runtime so that the window stays responsive; later calls wait for it.
struct PendingCall {
  InvokeRequest request;
  std::shared_ptr<Responder> responder;
  std::optional<std::string> failure;
  bool ready = false;
};

std::deque<std::shared_ptr<PendingCall>> g_pending_calls;  // main thread only
constexpr std::size_t kParseOffMainAbove = 64 * 1024;

void route_ready_calls() {
  while (!g_pending_calls.empty() && g_pending_calls.front()->ready) {
    auto call = std::move(g_pending_calls.front());
    g_pending_calls.pop_front();
    if (call->failure)
      call->responder->reject(*call->failure);
    else
      g_core->handle_ipc(std::move(call->request), std::move(call->responder));
  }
}

// `as_text`: the member that the command takes as text (AppCore::text_argument).
void parse_arguments(PendingCall& call, std::shared_ptr<const std::string> text,
                     std::string_view as_text) {
  auto parsed = parse_page_arguments(std::move(text), as_text);
  if (!parsed) {
    call.failure = std::move(parsed).error();
  } else {
    call.request.body = std::move(parsed->json);
    call.request.texts = std::move(parsed->texts);
  }
  call.ready = true;
}

// A call as a transport received it, before any rule is applied.
struct ArrivingCall {
  InvokeRequest request;       // command, window label and headers filled in
  std::string claimed_origin;  // the sender's origin as the transport knows it
  bool carries_token = false;  // sent by the bridge of a top document
  bool raw = false;            // the body is bytes, handed over as they are
  std::string text;            // the JSON argument text (JSON calls)
  Bytes bytes;                 // the body of a raw call
  bool too_large = false;
};

constexpr std::size_t kMaxCallBytes = 256 * 1024 * 1024;
constexpr std::string_view kCallTooLarge = "invalid IPC body: larger than {} bytes";

// The rules of every call, whichever way it came: its origin counts only when it carries
// the bridge's token; its body may not pass kMaxCallBytes; a JSON argument is refused when
// nested too deep, and parsed on the runtime when larger than kParseOffMainAbove; calls
// reach the router in the order they arrived (main thread).
void enter_call(ArrivingCall arriving, std::shared_ptr<Responder> responder) {
  auto core = g_core;
  auto call = std::make_shared<PendingCall>();
  call->request = std::move(arriving.request);
  call->request.caller.origin = arriving.carries_token ? arriving.claimed_origin : std::string();
  call->responder = std::move(responder);
  g_pending_calls.push_back(call);
  auto text = std::make_shared<const std::string>(std::move(arriving.text));
  const std::string as_text(core->text_argument(call->request.cmd));
  try {
    if (arriving.too_large || text->size() > kMaxCallBytes) {
      call->failure = format_text(kCallTooLarge, {std::to_string(kMaxCallBytes)});
      call->ready = true;
    } else if (arriving.raw) {
      call->request.body = std::move(arriving.bytes);
      call->ready = true;
    } else if (text->empty()) {
      call->ready = true;
    } else if (text->size() <= kParseOffMainAbove) {
      parse_arguments(*call, text, as_text);
    }
  } catch (const std::exception& e) {
    call->failure = e.what();
    call->ready = true;
  }
  if (call->ready) {
    route_ready_calls();
    return;
  }
  core->runtime.spawn([core, call, text = std::move(text), as_text] {
    auto parsed = std::make_shared<PendingCall>();
    try {
      parse_arguments(*parsed, text, as_text);
    } catch (const std::exception& e) {
      parsed->failure = e.what();
    }
    // The call is answered in its turn whatever happened above.
    core->main.post([call, parsed] {
      call->request.body = std::move(parsed->request.body);
      call->request.texts = std::move(parsed->request.texts);
      call->failure = std::move(parsed->failure);
      call->ready = true;
      route_ready_calls();
    });
  });
}

// ---- the IPC scheme: page calls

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
  while (out.size() <= limit) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  g_object_unref(in);
  return out;
}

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

void receive_ipc_request(WebKitURISchemeRequest* request);

void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer) {
  try {
    receive_ipc_request(request);
  } catch (const std::exception& e) {
    log_error("a page call over the IPC scheme", e.what());
    GError* error = g_error_new_literal(g_quark_from_static_string("wexel-ipc"), 500, e.what());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
}

void receive_ipc_request(WebKitURISchemeRequest* request) {
  auto core = g_core;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_header = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  const std::string origin = origin_header ? origin_header : "";

  if (method && std::string_view(method) == "OPTIONS") {
    finish_with_bytes(request, 204, "text/plain", {}, cors_headers(origin));
    return;
  }

  InvokeRequest req;
  const char* path = webkit_uri_scheme_request_get_path(request);
  req.cmd = percent_decode(path && *path == '/' ? path + 1 : (path ? path : ""));
  req.caller.window_label = g_host.label_of(webkit_uri_scheme_request_get_web_view(request));
  if (headers) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
          std::string key(name);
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
  if (type.rfind("application/octet-stream", 0) == 0) {
    arriving.raw = true;
    arriving.bytes = std::move(body);
  } else {
    arriving.text.assign(body.begin(), body.end());
  }
  arriving.request = std::move(req);

  g_object_ref(request);
  auto cors = cors_headers(origin);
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

// ---- the message transport: the same calls over the web view's script messages

// A script reply is a string that the web view copies several times on its way to the
// page, each copy as large as the reply; a large JSON reply therefore waits here and the
// page takes it in pieces (JsonPieces, cut between values), a few at a time, and parses the
// whole once. Each piece is written out only when it is taken, and the pieces' memory is
// used again and again.
constexpr std::size_t kPieceRepliesAbove = kJsonPiece;
constexpr std::string_view kReplyPieceCommand = "__wexel_reply_piece";

struct ParkedReply {
  WebKitWebView* view = nullptr;
  std::shared_ptr<const JsonPieces> pieces;
  PiecesTaken taken;
};
std::map<std::uint64_t, ParkedReply> g_parked_replies;  // main thread only
std::uint64_t g_next_parked_reply = 1;

// A new document in `view` will never take what was kept for the previous one.
void drop_parked_replies(WebKitWebView* view) {
  std::erase_if(g_parked_replies, [view](const auto& entry) { return entry.second.view == view; });
}

// Keeps a large JSON reply; the page is told "3", the reply's kind ("0" or "1"), its
// number, ":" and its count of pieces.
std::string park_reply(WebKitWebView* view, IpcReply reply) {
  auto pieces = reply.pieces;
  if (!pieces) {
    auto body = std::make_shared<const Bytes>(std::move(reply.body));
    const std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
    pieces = std::make_shared<const JsonPieces>("", text, "", body);
  }
  const auto count = pieces->count();
  const auto id = g_next_parked_reply++;
  g_parked_replies.emplace(id, ParkedReply{view, std::move(pieces), PiecesTaken(count)});
  return std::string("3") + (reply.status == 200 ? '0' : '1') + std::to_string(id) + ":" +
         std::to_string(count);
}

// Piece `index` of parked reply `id` ("<id>:<index>"), as "4" and its text; the reply is
// dropped once every piece was taken. Empty when there is no such piece for this view.
std::string take_reply_piece(WebKitWebView* view, std::string_view which) {
  const auto colon = which.find(':');
  std::uint64_t id = 0, index = 0;
  if (colon == std::string_view::npos) return {};
  const auto [a, e1] = std::from_chars(which.data(), which.data() + colon, id);
  const auto [b, e2] =
      std::from_chars(which.data() + colon + 1, which.data() + which.size(), index);
  const auto found = g_parked_replies.find(id);
  if (e1 != std::errc() || e2 != std::errc() || a != which.data() + colon ||
      b != which.data() + which.size() || found == g_parked_replies.end() ||
      found->second.view != view || index >= found->second.pieces->count())
    return {};
  auto& parked = found->second;
  std::string wire;
  wire.reserve(1 + parked.pieces->piece_size(index));
  wire.push_back('4');
  parked.pieces->append(index, wire);
  if (parked.taken.take(index)) g_parked_replies.erase(found);
  return wire;
}

std::shared_ptr<Responder> script_responder(const std::shared_ptr<AppCore>& core,
                                            JSCContext* context, WebKitScriptMessageReply* reply,
                                            WebKitWebView* view) {
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  return std::make_shared<Responder>(
      [core, context, reply, view](IpcReply r) {
        auto finish = [context, reply, view, r = std::move(r)]() mutable {
          // Replies travel as text: "0" (success) or "1" (failure) followed by the JSON, or
          // "2" followed by the raw bytes in base64 (script replies cannot carry buffers), or
          // "3" and what the page needs to take a large JSON reply in pieces (park_reply).
          std::string wire;
          const std::size_t size = r.pieces ? r.pieces->size() : r.body.size();
          if (r.content_type == "application/json" && size > kPieceRepliesAbove &&
              g_host.entry_of(view)) {
            wire = park_reply(view, std::move(r));
          } else if (r.content_type == "application/json") {
            if (r.pieces) r.body = r.pieces->whole();
            wire.reserve(r.body.size() + 1);
            wire.push_back(r.status == 200 ? '0' : '1');
            wire.append(r.body.begin(), r.body.end());
          } else {
            gchar* encoded = g_base64_encode(r.body.data(), r.body.size());
            wire = std::string("2") + encoded;
            g_free(encoded);
          }
          JSCValue* result = jsc_value_new_string(context, wire.c_str());
          webkit_script_message_reply_return_value(reply, result);
          g_object_unref(result);
          webkit_script_message_reply_unref(reply);
          g_object_unref(context);
        };
        // The same ordered queue as events: a command's events come before its reply.
        core->main.post(std::move(finish));
      },
      /*takes_pieces=*/true);
}

gboolean receive_ipc_message(JSCValue* message, WebKitScriptMessageReply* reply,
                             WebKitWebView* view);

// A failure inside the shell answers the call instead of ending the program.
gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* message,
                        WebKitScriptMessageReply* reply, gpointer data) {
  try {
    return receive_ipc_message(message, reply, static_cast<WebKitWebView*>(data));
  } catch (const std::exception& e) {
    log_error("a page call over script messages", e.what());
    return TRUE;
  }
}

gboolean receive_ipc_message(JSCValue* message, WebKitScriptMessageReply* reply,
                             WebKitWebView* view) {
  auto core = g_core;
  // A call is the text "<command>\n<JSON arguments>".
  if (!jsc_value_is_string(message)) {
    webkit_script_message_reply_return_error_message(reply, "invalid IPC message");
    return TRUE;
  }
  ArrivingCall arriving;
  arriving.request.caller.window_label = g_host.label_of(view);
  try {
    std::unique_ptr<char, decltype(&g_free)> raw(jsc_value_to_string(message), g_free);
    std::string_view text(raw.get());
    // "<token>\n<command>\n<JSON>" from the bridge. Without the token the message was
    // posted some other way (a frame, a script of its own).
    auto newline = text.find('\n');
    if (newline != std::string_view::npos && text.substr(0, newline) == core->call_token) {
      const WindowEntry* entry = g_host.entry_of(view);
      arriving.claimed_origin = entry ? entry->document_origin : std::string();
      arriving.carries_token = true;
      text.remove_prefix(newline + 1);
      newline = text.find('\n');
    }
    arriving.request.cmd = std::string(text.substr(0, newline));
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    // The arguments are copied once (a large store value is tens of megabytes).
    arriving.text = std::string(text);
  } catch (const std::exception& e) {
    script_responder(core, jsc_value_get_context(message), reply, view)->reject(e.what());
    return TRUE;
  }
  // A piece of a large reply (see park_reply) is answered here and now, as "4" and its
  // text, or "5" when there is no such piece; only the bridge asks for one.
  if (arriving.carries_token && arriving.request.cmd == kReplyPieceCommand) {
    const std::string wire = take_reply_piece(view, arriving.text);
    JSCValue* result =
        jsc_value_new_string(jsc_value_get_context(message), wire.empty() ? "5" : wire.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    return TRUE;
  }
  enter_call(std::move(arriving),
             script_responder(core, jsc_value_get_context(message), reply, view));
  return TRUE;
}

// ---- navigation: the window stays on the application's own pages

// The decision does not say which frame navigates, so no frame may leave the app origin:
// a page elsewhere (a script's or a dropped link's target, a new window) is never
// requested. The page's own policy forbids other frames as well.
bool stays_in_app(const char* uri) {
  if (!uri) return false;
  const std::string_view u(uri);
  return origin_of(uri) == kAppOrigin || u == "about:blank" || u == "about:srcdoc";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      if (stays_in_app(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))))
        return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response) ||
          origin_of(uri) == kAppOrigin)
        return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// ---- the standard menu bar

GtkWidget* add_menu(GtkWidget* bar, const char* title) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(title);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
  return menu;
}

GtkWidget* add_item(GtkWidget* menu, GtkAccelGroup* accel, const char* label, guint key,
                    GdkModifierType mods, GCallback cb, gpointer data) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  if (key) gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
  if (cb) g_signal_connect(item, "activate", cb, data);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void add_separator(GtkWidget* menu) {
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

struct EditAction {
  WebKitWebView* view;
  const char* command;
};

GtkWidget* build_menu_bar(const AppConfig& config, GtkWidget* window, WebKitWebView* view,
                          GtkAccelGroup* accel) {
  GtkWidget* bar = gtk_menu_bar_new();
  const std::string name = config.product_name;
  const auto ctrl = GDK_CONTROL_MASK;
  const auto ctrl_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

  GtkWidget* app = add_menu(bar, name.c_str());
  add_item(app, accel, ("About " + name).c_str(), 0, ctrl,
           G_CALLBACK(+[](GtkMenuItem*, gpointer w) {
             const auto& c = g_core->ctx.config;
             GtkWidget* d = gtk_about_dialog_new();
             gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(d), c.product_name.c_str());
             gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(d), c.version.c_str());
             gtk_window_set_transient_for(GTK_WINDOW(d), GTK_WINDOW(w));
             gtk_dialog_run(GTK_DIALOG(d));
             gtk_widget_destroy(d);
           }),
           window);
  add_separator(app);
  add_item(app, accel, ("Hide " + name).c_str(), GDK_KEY_h, ctrl,
           G_CALLBACK(+[](GtkMenuItem*, gpointer w) { gtk_window_iconify(GTK_WINDOW(w)); }),
           window);
  add_separator(app);
  add_item(app, accel, ("Quit " + name).c_str(), GDK_KEY_q, ctrl,
           G_CALLBACK(+[](GtkMenuItem*, gpointer) { gtk_main_quit(); }), nullptr);

  GtkWidget* file = add_menu(bar, "_File");
  add_item(file, accel, "Close Window", GDK_KEY_w, ctrl,
           G_CALLBACK(+[](GtkMenuItem*, gpointer w) { gtk_window_close(GTK_WINDOW(w)); }), window);

  GtkWidget* edit = add_menu(bar, "_Edit");
  static const struct {
    const char* label;
    guint key;
    bool shift;
    const char* command;
  } edits[] = {{"Undo", GDK_KEY_z, false, WEBKIT_EDITING_COMMAND_UNDO},
               {"Redo", GDK_KEY_z, true, WEBKIT_EDITING_COMMAND_REDO},
               {nullptr, 0, false, nullptr},
               {"Cut", GDK_KEY_x, false, WEBKIT_EDITING_COMMAND_CUT},
               {"Copy", GDK_KEY_c, false, WEBKIT_EDITING_COMMAND_COPY},
               {"Paste", GDK_KEY_v, false, WEBKIT_EDITING_COMMAND_PASTE},
               {"Select All", GDK_KEY_a, false, WEBKIT_EDITING_COMMAND_SELECT_ALL}};
  for (const auto& e : edits) {
    if (!e.label) {
      add_separator(edit);
      continue;
    }
    auto* action = new EditAction{view, e.command};
    GtkWidget* item = add_item(edit, accel, e.label, e.key, e.shift ? ctrl_shift : ctrl,
                               G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                                 auto* a = static_cast<EditAction*>(p);
                                 webkit_web_view_execute_editing_command(a->view, a->command);
                               }),
                               action);
    g_object_set_data_full(G_OBJECT(item), "wexel-edit", action,
                           [](gpointer p) { delete static_cast<EditAction*>(p); });
  }

  GtkWidget* viewm = add_menu(bar, "_View");
  add_item(viewm, accel, "Toggle Full Screen", GDK_KEY_F11, static_cast<GdkModifierType>(0),
           G_CALLBACK(+[](GtkMenuItem*, gpointer w) {
             GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
             if (gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN))
               gtk_window_unfullscreen(GTK_WINDOW(w));
             else
               gtk_window_fullscreen(GTK_WINDOW(w));
           }),
           window);

  GtkWidget* win = add_menu(bar, "_Window");
  add_item(win, accel, "Minimize", GDK_KEY_m, ctrl,
           G_CALLBACK(+[](GtkMenuItem*, gpointer w) { gtk_window_iconify(GTK_WINDOW(w)); }),
           window);
  add_item(win, accel, "Zoom", 0, ctrl, G_CALLBACK(+[](GtkMenuItem*, gpointer w) {
             if (gtk_window_is_maximized(GTK_WINDOW(w)))
               gtk_window_unmaximize(GTK_WINDOW(w));
             else
               gtk_window_maximize(GTK_WINDOW(w));
           }),
           window);

  add_menu(bar, "_Help");
  return bar;
}

// ---- web context

WebKitWebContext* make_web_context(const AppHandle& app) {
  WebKitWebsiteDataManager* data = nullptr;
  auto dir = app.app_data_dir();
  if (dir) {
    const auto base = (*dir / "webview").string();
    const auto cache = (*dir / "webview-cache").string();
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // A moderate memory cache: with none, the web view drops the decoded pixels of every picture
  // not drawn in the last second, and decodes it again on the main thread when it shows next
  // (a game's pictures that come and go with its cues cost a decode in the frame they appear).
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  webkit_web_context_register_uri_scheme(ctx, "wexel", on_app_scheme, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(ctx, "ipc", on_ipc_scheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  for (const char* scheme : {"wexel", "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  return ctx;
}

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// The compositor redraws only the parts of the window that changed since its last frame,
// instead of the whole window on every frame. Where the window is drawn by the processor
// (no graphics card), a frame that changes a small area then costs a small part of a whole
// redraw. A web view without the feature keeps drawing whole frames.
void draw_changed_areas_only(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) ==
        "UseDamagingInformationForCompositing")
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
  webkit_feature_list_unref(features);
}

// Hands the page the time of each key and pointer-button press of the web view, before the
// web view passes the event on: the script runs in the page ahead of the event's handlers.
// A key event that the page leaves unhandled comes back to the web view once more on its
// way to the window's shortcuts: it is one press, stamped once.
gboolean stamp_press(GtkWidget* widget, GdkEvent* event, gpointer) {
  static std::pair<guint32, guint16> last_key{0, 0};
  const char* kind = nullptr;
  switch (gdk_event_get_event_type(event)) {
    case GDK_KEY_PRESS: {
      const std::pair<guint32, guint16> key{gdk_event_get_time(event), event->key.hardware_keycode};
      if (key.first != 0 && key == last_key) return FALSE;
      last_key = key;
      kind = "key";
      break;
    }
    case GDK_BUTTON_PRESS:
    case GDK_TOUCH_BEGIN:
      kind = "pointer";
      break;
    default:
      return FALSE;
  }
  const std::int64_t now = g_get_monotonic_time();
  const std::int64_t pressed = press_time_us(gdk_event_get_time(event), now);
  char wall[32];
  const auto [end, ec] =
      std::to_chars(wall, wall + sizeof wall, press_wall_ms(pressed, now, g_get_real_time()),
                    std::chars_format::fixed, 3);
  if (ec != std::errc()) return FALSE;
  g_host.eval(g_host.label_of(WEBKIT_WEB_VIEW(widget)),
              std::string("window.__WEXEL_INTERNALS__&&window.__WEXEL_INTERNALS__.pressed(\"") +
                  kind + "\"," + std::string(wall, end) + ");");
  return FALSE;
}

WindowEntry create_window(const std::shared_ptr<AppCore>& core, WebKitWebContext* web_context,
                          const WindowConfig& wc) {
  WindowEntry entry;
  entry.label = wc.label;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), wc.title.c_str());
  if (wc.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (wc.x && wc.y)
    gtk_window_move(GTK_WINDOW(window), static_cast<int>(*wc.x), static_cast<int>(*wc.y));
  gtk_window_set_resizable(GTK_WINDOW(window), wc.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), wc.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window), wc.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), wc.skip_taskbar);
  gtk_window_set_deletable(GTK_WINDOW(window), wc.closable);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), wc.focus);
  gtk_window_set_accept_focus(GTK_WINDOW(window), wc.focusable);

  const Icon& icon = core->ctx.default_window_icon;
  if (icon.width && icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
    GdkPixbuf* pix = gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window), pix);
    g_object_unref(pix);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_javascript(settings, !wc.javascript_disabled);
  webkit_settings_set_enable_webaudio(settings, TRUE);
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  const bool inspect =
      env_set("WEBKIT_INSPECTOR_HTTP_SERVER") || env_set("WEBKIT_INSPECTOR_SERVER");
  webkit_settings_set_enable_developer_extras(settings, inspect);
  if (env_set("WEXEL_CONSOLE_TO_STDERR"))
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  draw_changed_areas_only(settings);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Media (an audio context included) plays without a user gesture.
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  WebKitWebView* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "settings", settings,
                   "user-content-manager", content, "website-policies", policies, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     drop_parked_replies(v);
                     if (WindowEntry* shown = g_host.entry_of(v))
                       shown->document_origin = origin_of(webkit_web_view_get_uri(v));
                     if (g_core) g_core->document_committed();
                   }),
                   nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  for (const char* signal : {"key-press-event", "button-press-event", "touch-event"})
    g_signal_connect(view, signal, G_CALLBACK(stamp_press), nullptr);
  g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
        log_error("the page's process", reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                            ? "it exceeded its memory limit"
                                        : reason == WEBKIT_WEB_PROCESS_CRASHED ? "it crashed"
                                                                               : "it was ended");
      }),
      nullptr);
  g_signal_connect(content, "script-message-with-reply-received::__wexel_ipc",
                   G_CALLBACK(on_ipc_message), view);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "__wexel_ipc",
                                                                         nullptr);
  g_object_unref(content);

  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(window), accel);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* menu_bar = build_menu_bar(core->ctx.config, window, view, accel);
  gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_object_unref(accel);

  // The configured sizes are the page's; the menu bar comes on top of them.
  int bar = 0;
  gtk_widget_show_all(menu_bar);
  gtk_widget_get_preferred_height(menu_bar, nullptr, &bar);
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(wc.width),
                              static_cast<int>(wc.height) + bar);
  GdkGeometry hints{};
  int mask = 0;
  if (wc.min_width || wc.min_height) {
    hints.min_width = static_cast<int>(wc.min_width.value_or(0));
    hints.min_height = static_cast<int>(wc.min_height.value_or(0)) + bar;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (wc.max_width || wc.max_height) {
    hints.max_width = static_cast<int>(wc.max_width.value_or(G_MAXINT));
    hints.max_height =
        wc.max_height ? static_cast<int>(*wc.max_height) + bar : static_cast<int>(G_MAXINT);
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask)
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints,
                                  static_cast<GdkWindowHints>(mask));

  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     auto& list = g_host.windows;
                     list.erase(std::remove_if(list.begin(), list.end(),
                                               [w](const WindowEntry& e) { return e.window == w; }),
                                list.end());
                     if (list.empty()) gtk_main_quit();
                   }),
                   nullptr);

  entry.window = window;
  entry.view = view;
  return entry;
}

// One running application per data directory: a later start hands over to this one (its
// window comes to the front) or ends with a message, before it opens any file there.
std::unique_ptr<InstanceClaim> claim_data_directory(AppCore& core) {
  const auto& config = core.ctx.config;
  auto dir = core.handle().app_data_dir();
  if (!dir) fatal(format_text("no data directory: {}", {dir.error()}));
  auto claimed = claim_instance(*dir, config.identifier, [] {
    if (g_host.windows.empty()) return;
    gtk_window_present(GTK_WINDOW(g_host.windows.front().window));
    std::fprintf(stderr, "%s\n", std::string(kBroughtToFront).c_str());
  });
  if (!claimed) fatal(format_text(kCannotClaimText, {dir->string(), claimed.error()}));
  if (std::holds_alternative<HandedOver>(*claimed)) {
    std::fprintf(stderr, "%s\n",
                 format_text(kHandedOverText, {config.product_name, dir->string()}).c_str());
    std::fflush(stderr);
    std::_Exit(0);
  }
  if (const auto* running = std::get_if<AlreadyRunning>(&*claimed))
    fatal(format_text(kAlreadyRunningText, {config.product_name, dir->string(), running->reason}));
  return std::move(std::get<std::unique_ptr<InstanceClaim>>(*claimed));
}

}  // namespace

Status init_toolkit() {
  if (!gtk_init_check(nullptr, nullptr)) return err("cannot open the display");
  return {};
}

void run_event_loop(const std::shared_ptr<AppCore>& core) {
  g_core = core;
  core->set_page_host(g_host_owner);
  // Before the web view writes local storage there.
  if (auto s = make_private_directories(core->handle()); !s)
    log_error("making the data and log directories private", s.error());
  // Nothing of the data directory is opened before this start knows it is the only one.
  const auto claim = claim_data_directory(*core);
  WebKitWebContext* web_context = make_web_context(core->handle());

  std::vector<const WindowConfig*> created;
  for (const auto& wc : core->ctx.config.windows) {
    if (!wc.create) continue;
    g_host.windows.push_back(create_window(core, web_context, wc));
    created.push_back(&wc);
  }
  if (core->setup) {
    if (auto s = core->setup(core->handle()); !s)
      fatal(format_text("Failed to setup app: {}", {s.error()}));
  }
  const std::string scripts = core->init_scripts();
  for (std::size_t i = 0; i < g_host.windows.size(); ++i) {
    auto& w = g_host.windows[i];
    // The bridge goes into the app's own top documents only.
    const std::string app_pages = std::string(kAppOrigin) + "/*";
    const char* allow[] = {app_pages.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(w.view),
                                           script);
    webkit_user_script_unref(script);
    const auto& wc = *created[i];
    const std::string url = wc.url.find("://") != std::string::npos
                                ? wc.url
                                : std::string(kAppOrigin) + "/" +
                                      (wc.url.rfind("/", 0) == 0 ? wc.url.substr(1) : wc.url);
    webkit_web_view_load_uri(w.view, url.c_str());
    if (wc.visible) gtk_widget_show_all(w.window);
    if (wc.maximized) gtk_window_maximize(GTK_WINDOW(w.window));
    if (wc.fullscreen) gtk_window_fullscreen(GTK_WINDOW(w.window));
  }
  // A request to end the program (from the session or a terminal) ends it like Quit.
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        signal,
        +[](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  gtk_main();
  core->exit();
  core->set_page_host(nullptr);
}

}  // namespace wexel

// The message transport: page calls over the web view's script messages, with replies.
#include <charconv>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "wexel/press_time.h"
#include "wexel/text.h"
#include "wexel/window_gtk_internal.h"

namespace wexel::gtk {

namespace {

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
  // The monotonic clock now, read as the message arrives and answered before anything else
  // runs, so that the page can bound its own clock's distance from it.
  if (arriving.carries_token && arriving.request.cmd == kMonotonicNowCommand) {
    char ms[32];
    const auto [end, ec] = std::to_chars(ms, ms + sizeof ms, page_form_ms(monotonic_now()),
                                         std::chars_format::fixed, 3);
    const std::string wire = ec == std::errc() ? "0" + std::string(ms, end) : "1\"no clock\"";
    JSCValue* result = jsc_value_new_string(jsc_value_get_context(message), wire.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    return TRUE;
  }
  enter_call(std::move(arriving),
             script_responder(core, jsc_value_get_context(message), reply, view));
  return TRUE;
}

}  // namespace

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

}  // namespace wexel::gtk

// What the files of the GTK window backend share among themselves. GTK and WebKit stay inside
// these files; everything else talks to AppCore and PageHost, and starts the backend through
// window.h.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wexel/core.h"
#include "wexel/ipc.h"

namespace wexel::gtk {

// ---- the windows and their pages (window_gtk.cpp)

struct WindowEntry {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // The origin of the document committed in the top frame (empty before the first).
  std::string document_origin;
  // The address the window opens with: a page whose process ended is loaded from it again.
  std::string start_url;
};

std::string origin_of(const char* uri);

extern std::shared_ptr<AppCore> g_core;

// The pages of the windows, reached on the main thread through the ordered queue.
class GtkHost final : public PageHost {
 public:
  std::vector<WindowEntry> windows;

  void post(std::function<void()> fn) override { g_core->main.post(std::move(fn)); }

  void emit(std::string_view label, std::string_view event, const OrderedJson& payload,
            double emitted_ms) override;
  void channel(std::uint64_t id, std::uint64_t index, const OrderedJson& message) override;
  bool has_window() const override { return !windows.empty(); }
  void eval(std::string_view label, const std::string& script) override;
  Status set_zoom(std::string_view label, double factor) override;
  Status restart_page(std::string_view label, std::string_view reason) override;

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

extern GtkHost& g_host;

// ---- the standard menu bar (menu_gtk.cpp)

GtkWidget* build_menu_bar(const AppConfig& config, GtkWidget* window, WebKitWebView* view,
                          GtkAccelGroup* accel);

// ---- navigation: the window stays on the application's own pages (navigation_gtk.cpp)

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer);

// ---- press times handed to the page ahead of each press (press_stamp_gtk.cpp)

gboolean stamp_press(GtkWidget* widget, GdkEvent* event, gpointer);

// ---- the end of the page's process (web_process_gtk.cpp)

// Loads the page again (a bounded number of times a minute, then asks the user), unless the
// program is ending.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer);
// A page load has finished (main thread).
void web_process_load_finished(WebKitWebView* view);
// Ends the page's process of `view`; its end loads the page again as above, telling the page
// `reason` instead of how the process ended (main thread).
void restart_web_process(WebKitWebView* view, std::string reason);

// ---- the end of the program (closing_gtk.cpp)

constexpr std::string_view kPageSettledCommand = "__wexel_page_settled";

// A signal, the window's close button or Quit: each page is asked to settle (its last calls
// sent and answered) and the main loop ends once they have and no call is unanswered, or when
// the wait limit passes. A second request ends the loop at once (main thread).
void begin_closing();
bool closing_in_progress();
// The page of `view` has settled (main thread).
void page_settled(WebKitWebView* view);
// The page of `view` is gone: it is not waited for (main thread).
void page_gone(WebKitWebView* view);
// After the main loop: waits, within what is left of the limit, for the calls still running
// to be answered (main thread).
void wait_for_unanswered_calls();

// ---- the app scheme: page files from the asset table (app_scheme_gtk.cpp)

void on_app_scheme(WebKitURISchemeRequest* request, gpointer);

// Answers a scheme request (either scheme) with `body`.
void finish_with_bytes(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                       Bytes body, const std::vector<std::pair<std::string, std::string>>& headers);

// ---- one entry for the calls of both transports (call_entry_gtk.cpp)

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

void enter_call(ArrivingCall arriving, std::shared_ptr<Responder> responder);

// ---- the IPC scheme: page calls (ipc_scheme_gtk.cpp)

void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer);

// ---- the message transport: the same calls over script messages (script_message_gtk.cpp)

gboolean on_ipc_message(WebKitUserContentManager*, JSCValue* message,
                        WebKitScriptMessageReply* reply, gpointer data);

// ---- large JSON replies over script messages, taken in pieces (reply_pieces_gtk.cpp)

constexpr std::size_t kPieceRepliesAbove = kJsonPiece;
constexpr std::string_view kReplyPieceCommand = "__wexel_reply_piece";

// The bridge asks the monotonic clock's time (ms) to learn where the page's clock stands
// against it; answered at once (script_message_gtk.cpp).
constexpr std::string_view kMonotonicNowCommand = "__wexel_monotonic_now";

void drop_parked_replies(WebKitWebView* view);
std::string park_reply(WebKitWebView* view, IpcReply reply);
std::string take_reply_piece(WebKitWebView* view, std::string_view which);

}  // namespace wexel::gtk

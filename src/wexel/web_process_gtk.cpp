// The end of the page's process: the page is loaded again, as a new start would load it, and
// told that it was; a page that keeps ending is not loaded again without the user. The page
// may also ask for a new process (its sound output cannot be opened again in this one): that
// end is taken the same way and counts the same.
#include <chrono>
#include <deque>
#include <map>
#include <string>

#include "wexel/text.h"
#include "wexel/window_gtk_internal.h"
#include "wexel/window_texts.h"

namespace wexel::gtk {

namespace {

// At most this many loads after an ended process within a minute; past that the user decides.
constexpr std::size_t kReloadsPerMinute = 3;
constexpr auto kReloadWindow = std::chrono::minutes(1);

struct Recovery {
  std::deque<Clock::time_point> reloads;
  // The script that tells the reloaded page why it was loaded, until that load has finished.
  WebKitUserScript* notice = nullptr;
  GtkWidget* question = nullptr;
  // Why the process is being ended on request, told to the page loaded after its end.
  std::string requested;
};

// One per web view (there is one window).
std::map<WebKitWebView*, Recovery> g_recovery;

std::string_view reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "exceededMemoryLimit";
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    default:
      return "ended";
  }
}

void drop_notice(WebKitWebView* view, Recovery& r) {
  if (!r.notice) return;
  webkit_user_content_manager_remove_script(webkit_web_view_get_user_content_manager(view),
                                            r.notice);
  webkit_user_script_unref(r.notice);
  r.notice = nullptr;
}

void reload(WebKitWebView* view, const std::string& reason) {
  Recovery& r = g_recovery[view];
  r.reloads.push_back(Clock::now());
  drop_notice(view, r);
  // Read by the page at its start (`window.__WEXEL_PAGE_RESTARTED__`), after the bridge.
  const std::string script =
      "Object.defineProperty(window,\"__WEXEL_PAGE_RESTARTED__\",{value:Object.freeze({reason:" +
      Json(reason).dump() + "}),writable:false,configurable:false});";
  const std::string app_pages = std::string(kAppOrigin) + "/*";
  const char* allow[] = {app_pages.c_str(), nullptr};
  r.notice = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), r.notice);
  const WindowEntry* entry = g_host.entry_of(view);
  if (entry && !entry->start_url.empty())
    webkit_web_view_load_uri(view, entry->start_url.c_str());
  else
    webkit_web_view_reload(view);
}

void ask_user(WebKitWebView* view, const std::string& reason) {
  Recovery& r = g_recovery[view];
  if (r.question) return;
  const WindowEntry* entry = g_host.entry_of(view);
  GtkWindow* parent = entry ? GTK_WINDOW(entry->window) : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", kPageKeepsEndingTitle);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", kPageKeepsEndingText);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), kQuitButton, GTK_RESPONSE_CLOSE, kReloadButton,
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), kPageKeepsEndingTitle);
  r.question = dialog;
  struct Asked {
    WebKitWebView* view;
    std::string reason;
  };
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        const auto* asked = static_cast<Asked*>(data);
        g_recovery[asked->view].question = nullptr;
        gtk_widget_destroy(GTK_WIDGET(d));
        if (response == GTK_RESPONSE_ACCEPT)
          reload(asked->view, asked->reason);
        else
          begin_closing();
      }),
      new Asked{view, reason}, +[](gpointer data, GClosure*) { delete static_cast<Asked*>(data); },
      GConnectFlags{});
  gtk_widget_show_all(dialog);
}

}  // namespace

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  const bool asked = !g_recovery[view].requested.empty();
  log_error("the page's process", asked ? "it was ended for a new one, as the page asked"
                                  : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                      ? "it exceeded its memory limit"
                                  : reason == WEBKIT_WEB_PROCESS_CRASHED ? "it crashed"
                                                                         : "it was ended");
  // Nothing the ended page asked for can be answered any more.
  drop_parked_replies(view);
  if (closing_in_progress()) {
    page_gone(view);
    return;
  }
  Recovery& r = g_recovery[view];
  const std::string why = r.requested.empty() ? std::string(reason_text(reason)) : r.requested;
  r.requested.clear();
  const auto now = Clock::now();
  while (!r.reloads.empty() && now - r.reloads.front() > kReloadWindow) r.reloads.pop_front();
  if (r.reloads.size() < kReloadsPerMinute)
    reload(view, why);
  else
    ask_user(view, why);
}

void restart_web_process(WebKitWebView* view, std::string reason) {
  if (closing_in_progress()) return;
  g_recovery[view].requested = std::move(reason);
  webkit_web_view_terminate_web_process(view);
}

void web_process_load_finished(WebKitWebView* view) {
  auto found = g_recovery.find(view);
  if (found != g_recovery.end()) drop_notice(view, found->second);
}

}  // namespace wexel::gtk

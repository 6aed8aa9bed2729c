// The end of the program: what a page asked for reaches the disk before the program ends.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "wexel/window_gtk_internal.h"

namespace wexel::gtk {

namespace {

// How long the program waits, at most, for the pages to settle and their calls to end.
constexpr auto kClosingLimit = std::chrono::seconds(4);
constexpr guint kCheckEveryMs = 20;

struct Closing {
  bool active = false;
  Clock::time_point deadline;
  std::vector<WebKitWebView*> waiting;  // the pages that have not settled yet
  guint check = 0;
};

Closing g_closing;

void end_main_loop() {
  if (g_closing.check) g_source_remove(std::exchange(g_closing.check, 0));
  g_closing.waiting.clear();
  gtk_main_quit();
}

gboolean check_closing(gpointer) {
  const bool settled = g_closing.waiting.empty() && unanswered_calls() == 0;
  if (settled || Clock::now() >= g_closing.deadline) {
    g_closing.check = 0;
    end_main_loop();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool closing_in_progress() { return g_closing.active; }

void begin_closing() {
  if (g_closing.active) {
    // Asked again (a second Ctrl+C): the user does not want to wait.
    end_main_loop();
    return;
  }
  g_closing.active = true;
  g_closing.deadline = Clock::now() + kClosingLimit;
  for (auto& w : g_host.windows) {
    if (w.document_origin != kAppOrigin || webkit_web_view_is_loading(w.view)) continue;
    g_closing.waiting.push_back(w.view);
    static constexpr char kAsk[] =
        "window.__WEXEL_INTERNALS__&&window.__WEXEL_INTERNALS__.closing();";
    webkit_web_view_evaluate_javascript(w.view, kAsk, -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
  g_closing.check = g_timeout_add(kCheckEveryMs, check_closing, nullptr);
}

void page_settled(WebKitWebView* view) { page_gone(view); }

void page_gone(WebKitWebView* view) {
  auto& list = g_closing.waiting;
  list.erase(std::remove(list.begin(), list.end(), view), list.end());
}

void wait_for_unanswered_calls() {
  const auto deadline =
      g_closing.active ? g_closing.deadline : Clock::now() + std::chrono::seconds(2);
  while (unanswered_calls() > 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace wexel::gtk

// Press times: the window stamps each press of the web view for the page.
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "wexel/press_time.h"
#include "wexel/window_gtk_internal.h"

namespace wexel::gtk {

// Hands the page the time of each key and pointer-button press of the web view (milliseconds
// on the monotonic clock), before the web view passes the event on: the script runs in the
// page ahead of the event's handlers.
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
  const MonotonicTime pressed =
      press_time(WindowSystemStamp{gdk_event_get_time(event)}, monotonic_now());
  char ms[32];
  const auto [end, ec] =
      std::to_chars(ms, ms + sizeof ms, page_form_ms(pressed), std::chars_format::fixed, 3);
  if (ec != std::errc()) return FALSE;
  g_host.eval(g_host.label_of(WEBKIT_WEB_VIEW(widget)),
              std::string("window.__WEXEL_INTERNALS__&&window.__WEXEL_INTERNALS__.pressed(\"") +
                  kind + "\"," + std::string(ms, end) + ");");
  return FALSE;
}

}  // namespace wexel::gtk

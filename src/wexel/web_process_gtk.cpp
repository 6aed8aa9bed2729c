// The end of the page's process.
#include "wexel/text.h"
#include "wexel/window_gtk_internal.h"

namespace wexel::gtk {

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  log_error("the page's process", reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                      ? "it exceeded its memory limit"
                                  : reason == WEBKIT_WEB_PROCESS_CRASHED ? "it crashed"
                                                                         : "it was ended");
}

}  // namespace wexel::gtk

// The window backend: the windows with their web views, their pages' host and the main loop.
#include <glib-unix.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wexel/builder.h"
#include "wexel/core.h"
#include "wexel/shell_texts.h"
#include "wexel/single_instance.h"
#include "wexel/text.h"
#include "wexel/window.h"
#include "wexel/window_gtk_internal.h"
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace wexel::gtk {

std::string origin_of(const char* uri) {
  if (!uri) return {};
  std::string_view u(uri);
  const auto scheme_end = u.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const auto path_start = u.find('/', scheme_end + 3);
  return std::string(u.substr(0, path_start));
}

std::shared_ptr<AppCore> g_core;

namespace {

std::string js_text(std::string_view s) {
  return Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string js_value(const OrderedJson& v) {
  return v.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

const auto g_host_owner = std::make_shared<GtkHost>();

}  // namespace

GtkHost& g_host = *g_host_owner;

void GtkHost::emit(std::string_view label, std::string_view event, const OrderedJson& payload,
                   double emitted_ms) {
  eval(label, "window.__WEXEL_INTERNALS__&&window.__WEXEL_INTERNALS__.emit(" + js_text(event) +
                  "," + js_value(payload) + "," + js_value(OrderedJson(emitted_ms)) + ");");
}

void GtkHost::channel(std::uint64_t id, std::uint64_t index, const OrderedJson& message) {
  eval("", "window.__WEXEL_INTERNALS__&&window.__WEXEL_INTERNALS__.channel(" + std::to_string(id) +
               "," + std::to_string(index) + "," + js_value(message) + ");");
}

void GtkHost::eval(std::string_view label, const std::string& script) {
  for (auto& w : windows) {
    if (!label.empty() && w.label != label) continue;
    // Events and messages are for the application's own documents only.
    if (w.document_origin != kAppOrigin) continue;
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

Status GtkHost::set_zoom(std::string_view label, double factor) {
  for (auto& w : windows) {
    if (w.label == label) {
      webkit_web_view_set_zoom_level(w.view, factor);
      return {};
    }
  }
  return err("window not found: " + std::string(label));
}

Status GtkHost::restart_page(std::string_view label, std::string_view reason) {
  bool found = false;
  for (auto& w : windows) {
    if (!label.empty() && w.label != label) continue;
    found = true;
    // After the caller's reply has gone out.
    post([view = w.view, why = std::string(reason)]() mutable {
      restart_web_process(view, std::move(why));
    });
  }
  if (!found) return err("window not found: " + std::string(label));
  return {};
}

namespace {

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

constexpr guint32 kMinimumTextPixels = 12;

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Whether OpenGL is drawn by the processor: no graphics device can be opened (a virtual
// display, a machine without a graphics card), or software drawing is asked for.
bool software_gl() {
  const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  if (forced && *forced && std::string_view(forced) != "0") return true;
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return true;
  bool device = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (std::string_view(name).rfind("renderD", 0) != 0) continue;
    const std::string path = std::string("/dev/dri/") + name;
    if (g_access(path.c_str(), R_OK | W_OK) == 0) device = true;
  }
  g_dir_close(dir);
  return !device;
}

// Where OpenGL is drawn by the processor, the web view paints its layers with the processor
// too, and uses OpenGL only to put the layers together and for WebGL: its painting threads
// that draw through OpenGL crash now and then inside the software renderer, and gain nothing
// there. WebGL keeps working. A value the user set for the switch is kept.
void paint_by_processor_on_software_gl() {
  constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  if (std::getenv(kCpuPainting) || !software_gl()) return;
  g_setenv(kCpuPainting, "1", FALSE);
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

// The window's frame as the window manager draws it: what the frame adds to each side.
struct Frame {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// The work area (the screen less the desktop's panels) of the monitor that shows `window`, or of
// the primary monitor before the window is shown.
GdkRectangle work_area_for(GdkWindow* window) {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = window ? gdk_display_get_monitor_at_window(display, window) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, G_MAXINT / 2, G_MAXINT / 2};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// The configured sizes are the page's, and the menu bar (`bar` high) comes on top of them. The
// window's size and minimum size are each made to fit the work area with the frame around it:
// the window never opens larger than the screen, and can always be made as small as it.
void apply_fitted_size(GtkWindow* window, const WindowConfig& wc, int bar, const GdkRectangle& area,
                       const Frame& frame) {
  const int room_w = std::max(1, area.width - frame.left - frame.right);
  const int room_h = std::max(1, area.height - frame.top - frame.bottom);
  const int width = std::min(static_cast<int>(wc.width), room_w);
  const int height = std::min(static_cast<int>(wc.height) + bar, room_h);
  gtk_window_set_default_size(window, width, height);
  GdkGeometry hints{};
  int mask = 0;
  if (wc.min_width || wc.min_height) {
    hints.min_width = std::min(static_cast<int>(wc.min_width.value_or(0)), room_w);
    hints.min_height = std::min(static_cast<int>(wc.min_height.value_or(0)) + bar, room_h);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (wc.max_width || wc.max_height) {
    hints.max_width = wc.max_width ? static_cast<int>(*wc.max_width) : G_MAXINT;
    hints.max_height = wc.max_height ? static_cast<int>(*wc.max_height) + bar : G_MAXINT;
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask)
    gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

struct FitRequest {
  WindowConfig sizes;
  int bar = 0;
};

// Once shown for the first time: when the window and its frame reach past the work area of its
// monitor, the window is made smaller and moved into it.
gboolean refit_with_frame(GtkWidget* widget, GdkEvent*, gpointer data) {
  const auto& [wc, bar] = *static_cast<const FitRequest*>(data);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window) return FALSE;
  GdkRectangle outer{};
  gdk_window_get_frame_extents(gdk_window, &outer);
  int x = 0, y = 0;
  gdk_window_get_origin(gdk_window, &x, &y);
  const int width = gdk_window_get_width(gdk_window);
  const int height = gdk_window_get_height(gdk_window);
  const Frame frame{x - outer.x, outer.x + outer.width - x - width, y - outer.y,
                    outer.y + outer.height - y - height};
  const GdkRectangle area = work_area_for(gdk_window);
  const bool inside = outer.x >= area.x && outer.y >= area.y &&
                      outer.x + outer.width <= area.x + area.width &&
                      outer.y + outer.height <= area.y + area.height;
  GtkWindow* window = GTK_WINDOW(widget);
  if (!inside) apply_fitted_size(window, wc, bar, area, frame);
  // Only the first showing: later the user decides where the window is.
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(refit_with_frame), data);
  if (inside) return FALSE;
  const int fit_w = std::min(width, std::max(1, area.width - frame.left - frame.right));
  const int fit_h = std::min(height, std::max(1, area.height - frame.top - frame.bottom));
  gtk_window_resize(window, fit_w, fit_h);
  const int outer_w = fit_w + frame.left + frame.right;
  const int outer_h = fit_h + frame.top + frame.bottom;
  gtk_window_move(window, area.x + std::max(0, (area.width - outer_w) / 2),
                  area.y + std::max(0, (area.height - outer_h) / 2));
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

#ifdef GDK_WINDOWING_WAYLAND
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     GdkWindow* surface = gtk_widget_get_window(w);
                     if (surface && GDK_IS_WAYLAND_WINDOW(surface))
                       gdk_wayland_window_set_application_id(surface,
                                                             g_core->ctx.config.identifier.c_str());
                   }),
                   nullptr);
#endif

  // The icon installed with the desktop entry, at every size the theme has; the compiled-in one
  // where it is not installed.
  const std::string& icon_name = core->ctx.config.identifier;
  const Icon& icon = core->ctx.default_window_icon;
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon_name.c_str())) {
    gtk_window_set_icon_name(GTK_WINDOW(window), icon_name.c_str());
  } else if (icon.width &&
             icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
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
  // However far the page is zoomed out to fit a small window, no text is drawn smaller than this.
  webkit_settings_set_minimum_font_size(settings, kMinimumTextPixels);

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
                     if (event == WEBKIT_LOAD_FINISHED) web_process_load_finished(v);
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
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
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

  int bar = 0;
  gtk_widget_show_all(menu_bar);
  gtk_widget_get_preferred_height(menu_bar, nullptr, &bar);
  apply_fitted_size(GTK_WINDOW(window), wc, bar, work_area_for(nullptr), Frame{});
  // Window managers add their frame only when the window is shown: the window is then fitted
  // again, frame included.
  g_signal_connect_data(
      window, "map-event", G_CALLBACK(refit_with_frame), new FitRequest{wc, bar},
      [](gpointer p, GClosure*) { delete static_cast<FitRequest*>(p); },
      static_cast<GConnectFlags>(0));

  // The close button ends the program as a signal does: what the page just asked for is
  // written first. With other windows open, the window just closes.
  g_signal_connect(window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     if (g_host.windows.size() > 1) return FALSE;
                     begin_closing();
                     return TRUE;
                   }),
                   nullptr);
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
    std::fprintf(stderr, "%s\n", std::string(shell_texts().brought_to_front).c_str());
  });
  if (!claimed) fatal(format_text(shell_texts().cannot_claim, {dir->string(), claimed.error()}));
  if (std::holds_alternative<HandedOver>(*claimed)) {
    std::fprintf(
        stderr, "%s\n",
        format_text(shell_texts().handed_over, {config.product_name, dir->string()}).c_str());
    std::fflush(stderr);
    std::_Exit(0);
  }
  if (const auto* running = std::get_if<AlreadyRunning>(&*claimed))
    fatal(format_text(shell_texts().already_running,
                      {config.product_name, dir->string(), running->reason}));
  return std::move(std::get<std::unique_ptr<InstanceClaim>>(*claimed));
}

}  // namespace

}  // namespace wexel::gtk

namespace wexel {

Status init_toolkit(std::string_view identifier) {
  if (!gtk_init_check(nullptr, nullptr)) return err("cannot open the display");
  // The windows' class (X11) is the identifier; their application id (Wayland) is set as each
  // window is made.
  if (!identifier.empty()) gdk_set_program_class(std::string(identifier).c_str());
  return {};
}

void run_event_loop(const std::shared_ptr<AppCore>& core) {
  gtk::g_core = core;
  core->set_page_host(gtk::g_host_owner);
  // Before the web view writes local storage there.
  if (auto s = make_private_directories(core->handle()); !s)
    log_error("making the data and log directories private", s.error());
  // Nothing of the data directory is opened before this start knows it is the only one.
  const auto claim = gtk::claim_data_directory(*core);
  // Before the web context starts its processes: they take their settings from the
  // environment.
  gtk::paint_by_processor_on_software_gl();
  WebKitWebContext* web_context = gtk::make_web_context(core->handle());

  std::vector<const WindowConfig*> created;
  for (const auto& wc : core->ctx.config.windows) {
    if (!wc.create) continue;
    gtk::g_host.windows.push_back(gtk::create_window(core, web_context, wc));
    created.push_back(&wc);
  }
  if (core->setup) {
    if (auto s = core->setup(core->handle()); !s)
      fatal(format_text("Failed to setup app: {}", {s.error()}));
  }
  const std::string scripts = core->init_scripts();
  for (std::size_t i = 0; i < gtk::g_host.windows.size(); ++i) {
    auto& w = gtk::g_host.windows[i];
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
    w.start_url = url;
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
          gtk::begin_closing();
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  gtk_main();
  gtk::wait_for_unanswered_calls();
  core->exit();
  core->set_page_host(nullptr);
}

}  // namespace wexel

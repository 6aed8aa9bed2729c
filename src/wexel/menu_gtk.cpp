// The window's standard menu bar.
#include <string>

#include "wexel/shell_texts.h"
#include "wexel/text.h"
#include "wexel/window_gtk_internal.h"

namespace wexel::gtk {

namespace {

// Builds the window's menu bar from the shell texts and the configured product name. Each
// top-level menu is made first and then filled item by item, an item tying together a label, an
// optional accelerator and a handler for its activation. Most handlers receive the window as their
// data pointer; the edit entries instead carry a small heap record naming the web view and the
// command to run. The finished bar is returned unparented for the caller to place, and the
// accelerators act only once the accel group is attached to a window, which is not done here.
GtkWidget* add_menu(GtkWidget* bar, const char* title) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(title);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
  return menu;
}

// A key of 0 gives an item without an accelerator, and mods is then ignored. The data pointer goes
// to the handler as it is and is not owned here, so it has to stay valid for as long as the item
// can be activated.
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

// gtk_dialog_run spins a nested main loop until the user responds, so other events are still
// handled while this call waits. A response does not free the dialog, hence the explicit destroy.
void show_about(GtkMenuItem*, gpointer w) {
  const auto& c = g_core->ctx.config;
  GtkWidget* d = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(d), c.product_name.c_str());
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(d), c.version.c_str());
  gtk_about_dialog_set_logo_icon_name(GTK_ABOUT_DIALOG(d), c.identifier.c_str());
  gtk_window_set_transient_for(GTK_WINDOW(d), GTK_WINDOW(w));
  gtk_dialog_run(GTK_DIALOG(d));
  gtk_widget_destroy(d);
}

// view is borrowed without taking a reference, so the web view has to outlive the last activation
// of the item. command points to one of WebKit's string constants and needs no freeing.
struct EditAction {
  WebKitWebView* view;
  const char* command;
};

}  // namespace

GtkWidget* build_menu_bar(const AppConfig& config, GtkWidget* window, WebKitWebView* view,
                          GtkAccelGroup* accel) {
  GtkWidget* bar = gtk_menu_bar_new();
  const std::string name = config.product_name;
  const auto ctrl = GDK_CONTROL_MASK;
  // Combining two enumerators gives an int in C++, so the result is cast back to the type add_item
  // takes.
  const auto ctrl_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

  const ShellTexts& t = shell_texts();
  const std::string about = format_text(t.about, {name});
  const std::string hide = format_text(t.hide, {name});
  const std::string quit = format_text(t.quit, {name});

  GtkWidget* app = add_menu(bar, name.c_str());
  add_item(app, accel, about.c_str(), 0, ctrl, G_CALLBACK(show_about), window);
  add_separator(app);
  add_item(app, accel, hide.c_str(), GDK_KEY_h, ctrl,
           G_CALLBACK(+[](GtkMenuItem*, gpointer w) { gtk_window_iconify(GTK_WINDOW(w)); }),
           window);
  add_separator(app);
  add_item(app, accel, quit.c_str(), GDK_KEY_q, ctrl,
           G_CALLBACK(+[](GtkMenuItem*, gpointer) { gtk_main_quit(); }), nullptr);

  GtkWidget* file = add_menu(bar, std::string(t.file_menu).c_str());
  // gtk_window_close goes through the window's delete-event, so a handler there can still act on
  // the request or stop it, whereas quit ends the main loop directly.
  add_item(file, accel, std::string(t.close_window).c_str(), GDK_KEY_w, ctrl,
           G_CALLBACK(+[](GtkMenuItem*, gpointer w) { gtk_window_close(GTK_WINDOW(w)); }), window);

  GtkWidget* edit = add_menu(bar, std::string(t.edit_menu).c_str());
  // Rows are in menu order, and an empty label stands for a separator. Undo and Redo share the Z
  // key: shift false gives Ctrl+Z, true gives Ctrl+Shift+Z.
  const struct {
    std::string_view label;
    guint key;
    bool shift;
    const char* command;
  } edits[] = {{t.undo, GDK_KEY_z, false, WEBKIT_EDITING_COMMAND_UNDO},
               {t.redo, GDK_KEY_z, true, WEBKIT_EDITING_COMMAND_REDO},
               {{}, 0, false, nullptr},
               {t.cut, GDK_KEY_x, false, WEBKIT_EDITING_COMMAND_CUT},
               {t.copy, GDK_KEY_c, false, WEBKIT_EDITING_COMMAND_COPY},
               {t.paste, GDK_KEY_v, false, WEBKIT_EDITING_COMMAND_PASTE},
               {t.select_all, GDK_KEY_a, false, WEBKIT_EDITING_COMMAND_SELECT_ALL}};
  for (const auto& e : edits) {
    if (e.label.empty()) {
      add_separator(edit);
      continue;
    }
    auto* action = new EditAction{view, e.command};
    GtkWidget* item =
        add_item(edit, accel, std::string(e.label).c_str(), e.key, e.shift ? ctrl_shift : ctrl,
                 G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                   auto* a = static_cast<EditAction*>(p);
                   webkit_web_view_execute_editing_command(a->view, a->command);
                 }),
                 action);
    // Hands the record to the item, which deletes it when finalised, so the pointer given to the
    // handler above lives as long as the item does.
    g_object_set_data_full(G_OBJECT(item), "wexel-edit", action,
                           [](gpointer p) { delete static_cast<EditAction*>(p); });
  }

  GtkWidget* viewm = add_menu(bar, std::string(t.view_menu).c_str());
  add_item(viewm, accel, std::string(t.full_screen).c_str(), GDK_KEY_F11,
           static_cast<GdkModifierType>(0), G_CALLBACK(+[](GtkMenuItem*, gpointer w) {
             // The state is read at each activation rather than remembered, so a change made
             // through the window manager counts too. Before the window is realised there is no
             // GdkWindow, and full screen is requested.
             GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
             if (gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_FULLSCREEN))
               gtk_window_unfullscreen(GTK_WINDOW(w));
             else
               gtk_window_fullscreen(GTK_WINDOW(w));
           }),
           window);

  GtkWidget* win = add_menu(bar, std::string(t.window_menu).c_str());
  add_item(win, accel, std::string(t.minimize).c_str(), GDK_KEY_m, ctrl,
           G_CALLBACK(+[](GtkMenuItem*, gpointer w) { gtk_window_iconify(GTK_WINDOW(w)); }),
           window);
  add_item(win, accel, std::string(t.zoom).c_str(), 0, ctrl,
           G_CALLBACK(+[](GtkMenuItem*, gpointer w) {
             if (gtk_window_is_maximized(GTK_WINDOW(w)))
               gtk_window_unmaximize(GTK_WINDOW(w));
             else
               gtk_window_maximize(GTK_WINDOW(w));
           }),
           window);

  GtkWidget* help = add_menu(bar, std::string(t.help_menu).c_str());
  add_item(help, accel, about.c_str(), 0, ctrl, G_CALLBACK(show_about), window);
  return bar;
}

}  // namespace wexel::gtk

// The file chooser of the dialog plug-in. GTK stays inside this file.
#include <gtk/gtk.h>

#include <cctype>
#include <filesystem>

#include "wexel/plugin_dialog.h"
#include "wexel/shell_texts.h"

namespace wexel::plugins {

namespace {

// Keeps the caller's callback on the heap while the dialog is open; on_response takes it out and
// frees the struct.
struct Pending {
  std::function<void(DialogAnswer)> done;
};

// Picks the dialog's parent among visible toplevels that are not transient for another window: the
// active one if there is one, else the first listed. With A inactive, B active and C inactive,
// `found` goes from A to B and stays there. Null when none qualifies.
GtkWindow* application_window() {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    if (!gtk_widget_get_visible(GTK_WIDGET(w)) || gtk_window_get_transient_for(w)) continue;
    if (!found || gtk_window_is_active(w)) found = w;
  }
  g_list_free(all);
  return found;
}

// "*.[pP][dD][fF]": extensions match in either case.
std::string pattern_for(const std::string& extension) {
  std::string out = "*.";
  for (char c : extension) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Brackets make a wildcard character stand for itself in the pattern.
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// The filenames are read before the widget is destroyed, since the chooser holds them. A response
// other than accept, closing the dialog included, leaves the answer default-constructed. The
// callback is moved out and Pending freed before the call, so nothing here is used after it.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  DialogAnswer answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      paths.emplace_back(static_cast<const char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
    answer = std::move(paths);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  auto done = std::move(pending->done);
  delete pending;
  done(std::move(answer));
}

}  // namespace

void show_file_dialog(const FileDialogRequest& request, std::function<void(DialogAnswer)> done) {
  // Save wins when both save and directory are set.
  const GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = request.title.empty() ? nullptr : request.title.c_str();
  const ShellTexts& t = shell_texts();
  const std::string cancel(t.cancel);
  const std::string accept(request.save ? t.save : t.open);
  GtkWidget* widget = gtk_file_chooser_dialog_new(title, application_window(), action,
                                                  cancel.c_str(), GTK_RESPONSE_CANCEL,
                                                  accept.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(widget);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // GTK does not allow multiple selection in save mode, so it is left unset there.
  if (!request.save) gtk_file_chooser_set_select_multiple(chooser, request.multiple);

  // An existing absolute folder is simply opened. For a save, "/home/u/a.pdf" opens /home/u and
  // proposes a.pdf, while a relative "a.pdf" sets just the name; when opening, the absolute path
  // is preselected and a relative one is ignored.
  if (!request.default_path.empty()) {
    const std::filesystem::path p(request.default_path);
    std::error_code ec;
    if (p.is_absolute() && std::filesystem::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else {
      if (p.is_absolute()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (request.save && p.has_filename())
        gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
      else if (p.is_absolute())
        gtk_file_chooser_set_filename(chooser, p.c_str());
    }
  }
  for (const auto& filter : request.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& ext : filter.extensions)
      gtk_file_filter_add_pattern(f, pattern_for(ext).c_str());
    gtk_file_chooser_add_filter(chooser, f);  // takes ownership
  }

  gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
  // Pending belongs to the handler from here on. The function returns with the dialog still open;
  // the answer comes later through on_response.
  g_signal_connect(widget, "response", G_CALLBACK(on_response), new Pending{std::move(done)});
  gtk_widget_show(widget);
}

}  // namespace wexel::plugins

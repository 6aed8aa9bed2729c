// The dialog plug-in's native side: the file chooser and the preset answer for tests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wexel::plugins {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialogRequest {
  bool save = false;  // a save dialog, else an open dialog
  std::string title;
  std::string default_path;  // a folder, a file name or a path to a file
  std::vector<DialogFilter> filters;
  bool multiple = false;   // open: several files
  bool directory = false;  // open: folders instead of files
};

// The picked paths, or nothing when the user cancelled.
using DialogAnswer = std::optional<std::vector<std::string>>;

// Environment setting that answers every file dialog without showing one: a path, a JSON
// string, a JSON array of paths, or null (or an empty value) for a cancelled dialog.
inline constexpr const char* kDialogAnswerVariable = "WEXEL_DIALOG_ANSWER";

// The preset answer; nothing when the setting is absent.
std::optional<DialogAnswer> preset_dialog_answer();

// Shows a native file chooser over the application's window (main thread) and calls
// `done` on the main thread when the user has answered.
void show_file_dialog(const FileDialogRequest& request, std::function<void(DialogAnswer)> done);

}  // namespace wexel::plugins

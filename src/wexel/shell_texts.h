// The shell's own visible texts: the menu bar and what a later start on the same data directory
// says. Chinese for a user whose language is Chinese, English otherwise. "{}" stands for the
// product name, the data directory or a cause, in the order each text names them.
#pragma once

#include <functional>
#include <string_view>

namespace wexel {

struct ShellTexts {
  std::string_view about, hide, quit;
  std::string_view file_menu, close_window;
  std::string_view edit_menu, undo, redo, cut, copy, paste, select_all;
  std::string_view view_menu, full_screen;
  std::string_view window_menu, minimize, zoom;
  std::string_view help_menu;
  // A later start that handed over to the running one ({} product, {} data directory).
  std::string_view handed_over;
  // Whether another start uses the data directory could not be told ({} directory, {} cause).
  std::string_view cannot_claim;
  // The running start, when a later one handed over to it.
  std::string_view brought_to_front;
  // A later start that could not hand over ({} product, {} directory, {} cause).
  std::string_view already_running;
};

inline constexpr ShellTexts kEnglishTexts{
    "About {}",
    "Hide {}",
    "Quit {}",
    "_File",
    "Close Window",
    "_Edit",
    "Undo",
    "Redo",
    "Cut",
    "Copy",
    "Paste",
    "Select All",
    "_View",
    "Toggle Full Screen",
    "_Window",
    "Minimize",
    "Zoom",
    "_Help",
    "{} is already running on the data directory {}: its window was brought to the front.",
    "cannot make sure that no other start uses the data directory {}: {}",
    "a later start on this data directory handed over to this one",
    "{} is already running on the data directory {} ({}). This start ends without opening its "
    "files; use the window that is open, or end it first.",
};

inline constexpr ShellTexts kChineseTexts{
    "关于 {}",
    "隐藏 {}",
    "退出 {}",
    "文件(_F)",
    "关闭窗口",
    "编辑(_E)",
    "撤销",
    "重做",
    "剪切",
    "复制",
    "粘贴",
    "全选",
    "视图(_V)",
    "切换全屏",
    "窗口(_W)",
    "最小化",
    "缩放",
    "帮助(_H)",
    "{} 已在数据目录 {} 上运行：已把它的窗口调到最前面。",
    "无法确认没有别的启动在使用数据目录 {}：{}",
    "同一数据目录上的又一次启动已交给本程序，窗口已调到最前面",
    "{} 已在数据目录 {} "
    "上运行（{}）。本次启动没有打开任何文件就结束了；请使用已打开的窗口，或先关闭它。",
};

// Whether the user's language is Chinese, from the locale settings as `getenv` reads them
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, with the C library's precedence). No locale needs to be
// installed for this.
bool user_language_is_chinese(const std::function<const char*(const char*)>& getenv);

// The texts in the language of this process's user (read once).
const ShellTexts& shell_texts();

}  // namespace wexel

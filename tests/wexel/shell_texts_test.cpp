/*
 * Checks how the shell chooses between English and Chinese wording from locale variables, and that
 * its two text tables agree entry by entry. The variables reach the language check through a
 * lookup function, so a row can set them without touching the environment of the test process.
 */
#include "wexel/shell_texts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

TEST(ShellTexts, FollowTheUsersLanguageAsTheLocaleSettingsGiveIt) {
  struct Case {
    std::map<std::string, std::string> env;
    bool chinese;
  };
  // In a LANGUAGE list the first entry decides: "en:zh_CN" gives English even though LANG is
  // Chinese.
  const Case cases[] = {
      {{{"LANG", "zh_CN.UTF-8"}}, true},
      {{{"LANG", "zh_TW.UTF-8"}}, true},
      {{{"LANG", "en_US.UTF-8"}}, false},
      {{}, false},
      // LC_ALL comes before LC_MESSAGES, which comes before LANG.
      {{{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, false},
      {{{"LC_MESSAGES", "zh_CN.UTF-8"}, {"LANG", "en_US.UTF-8"}}, true},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "zh_CN.UTF-8"}}, true},
      // LANGUAGE chooses among translations, except in the C locale.
      {{{"LANGUAGE", "zh_CN:en"}, {"LANG", "en_US.UTF-8"}}, true},
      {{{"LANGUAGE", "en:zh_CN"}, {"LANG", "zh_CN.UTF-8"}}, false},
      {{{"LANGUAGE", "zh_CN"}, {"LANG", "C.UTF-8"}}, false},
      {{{"LANGUAGE", "zh_CN"}, {"LC_ALL", "C"}}, false},
  };
  for (const auto& c : cases) {
    // The lookup returns null for an unset variable but a pointer to "" for one set to nothing.
    // The row with empty LC_ALL and LC_MESSAGES relies on this: both are passed over and LANG
    // decides.
    const bool chinese = wexel::user_language_is_chinese([&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    std::string described;
    for (const auto& [k, v] : c.env) described += k + "=" + v + " ";
    EXPECT_EQ(chinese, c.chinese) << described;
  }
}

TEST(ShellTexts, NoMenuOrNoticeIsLeftUntranslated) {
  const auto& en = wexel::kEnglishTexts;
  const auto& zh = wexel::kChineseTexts;
  // The pairs are listed by hand, so a new text is compared here only once it has been added.
  const std::string_view pairs[][2] = {
      {en.about, zh.about},
      {en.hide, zh.hide},
      {en.quit, zh.quit},
      {en.file_menu, zh.file_menu},
      {en.close_window, zh.close_window},
      {en.edit_menu, zh.edit_menu},
      {en.undo, zh.undo},
      {en.redo, zh.redo},
      {en.cut, zh.cut},
      {en.copy, zh.copy},
      {en.paste, zh.paste},
      {en.select_all, zh.select_all},
      {en.view_menu, zh.view_menu},
      {en.full_screen, zh.full_screen},
      {en.window_menu, zh.window_menu},
      {en.minimize, zh.minimize},
      {en.zoom, zh.zoom},
      {en.help_menu, zh.help_menu},
      {en.handed_over, zh.handed_over},
      {en.cannot_claim, zh.cannot_claim},
      {en.brought_to_front, zh.brought_to_front},
      {en.already_running, zh.already_running},
  };
  for (const auto& [english, chinese] : pairs) {
    EXPECT_FALSE(chinese.empty()) << english;
    // A text spelled the same in both languages counts as untranslated and fails.
    EXPECT_NE(english, chinese);
    // The same placeholders in both.
    auto count = [](std::string_view s) {
      int n = 0;
      // The search resumes two characters on, past the pair just found, so "{} of {}" counts 2. A
      // numbered form such as "{0}" would not be counted.
      for (auto at = s.find("{}"); at != std::string_view::npos; at = s.find("{}", at + 2)) ++n;
      return n;
    };
    EXPECT_EQ(count(english), count(chinese)) << english;
  }
}

}  // namespace

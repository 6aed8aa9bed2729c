/*
 * Chooses between the Chinese and English shell texts from the locale variables. The choice is
 * made on the first shell_texts() call and kept in a static, so later changes to the environment
 * have no effect.
 */
#include "wexel/shell_texts.h"

#include <cstdlib>
#include <string>

namespace wexel {

bool user_language_is_chinese(const std::function<const char*(const char*)>& getenv) {
  auto value = [&](const char* name) -> std::string {
    const char* v = getenv(name);
    return v ? std::string(v) : std::string();
  };
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = value(name);
    if (!locale.empty()) break;
  }
  // The C locale means untranslated texts, whatever LANGUAGE says.
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0)
    return false;
  std::string first = value("LANGUAGE");
  // Only the first entry counts: zh_CN:en gives zh_CN, while en:zh_CN gives English. Without a
  // colon the whole value stays.
  first = first.substr(0, first.find(':'));
  const std::string& language = first.empty() ? locale : first;
  return language.rfind("zh", 0) == 0;
}

const ShellTexts& shell_texts() {
  static const bool chinese =
      user_language_is_chinese([](const char* name) { return std::getenv(name); });
  return chinese ? kChineseTexts : kEnglishTexts;
}

}  // namespace wexel

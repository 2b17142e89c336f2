#include "platform/language.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/posix/internal.h"

namespace ruzuda {
namespace {

// A probe of a few characters that Japanese words need: kana and kanji.
constexpr std::string_view kJapaneseProbe = "かな・カナ・漢字";

enum class Choice { kJapanese, kEnglish, kNone };

// The value of name in the environment; an empty one counts as none.
std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// What one locale name, or one entry of LANGUAGE, asks for: its language is
// the part before "_", "." or "@" ("ja" of "ja_JP.eucJP"). English is the
// words' own language and the C locale's; others have no words of their own.
Choice choice_of(std::string_view name) {
  const std::string_view language = name.substr(0, name.find_first_of("_.@"));
  if (language == "ja") return Choice::kJapanese;
  if (language == "en" || name == "C" || name == "POSIX") return Choice::kEnglish;
  return Choice::kNone;
}

// Whether the locale's character set has the characters of Japanese words.
bool shows_japanese() {
  const std::string character_set = person_character_set();
  if (character_set == kUtf8CharacterSet || character_set == kShiftJisCharacterSet) return true;
  std::string converted;
  return convert_from_utf8(kJapaneseProbe, character_set.c_str(), converted) &&
         converted.find('?') == std::string::npos;
}

Choice messages_choice() {
  std::string_view locale = variable("LC_ALL");
  if (locale.empty()) locale = variable("LC_MESSAGES");
  if (locale.empty()) locale = variable("LANG");
  if (locale.empty()) locale = "C";
  // As GNU gettext: LANGUAGE counts only beside a locale other than C, whose
  // output POSIX fixes; once it counts, its list alone decides.
  const std::string_view list = variable("LANGUAGE");
  if (list.empty() || locale == "C" || locale == "POSIX") return choice_of(locale);
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    const Choice choice = choice_of(list.substr(start, end - start));
    if (choice != Choice::kNone) return choice;
    start = end + 1;
  }
  return Choice::kNone;
}

}  // namespace

Language user_language() {
  return messages_choice() == Choice::kJapanese && shows_japanese() ? Language::kJapanese
                                                                    : Language::kEnglish;
}

}  // namespace ruzuda

// The language of the words, as the environment of a POSIX process asks for it.
#include "platform/language.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "gtest/gtest.h"

namespace ruzuda {
namespace {

constexpr const char* kVariables[] = {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG", "LANGUAGE"};

// Sets the locale variables of this process for one case, and puts back what
// they were.
class LocaleEnvironment {
 public:
  LocaleEnvironment() {
    for (std::size_t i = 0; i < std::size(kVariables); ++i) {
      if (const char* value = std::getenv(kVariables[i])) saved_[i] = value;
    }
  }
  ~LocaleEnvironment() {
    for (std::size_t i = 0; i < std::size(kVariables); ++i) set(kVariables[i], saved_[i]);
  }
  void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  std::optional<std::string> saved_[std::size(kVariables)];
};

struct LanguageCase {
  const char* lc_all;
  const char* lc_messages;
  const char* lang;
  const char* language;
  Language expected;
};

constexpr Language kJa = Language::kJapanese;
constexpr Language kEn = Language::kEnglish;

// Locales named need not be installed: the name decides, and a locale the
// system lacks is taken to show UTF-8, as the console takes it.
TEST(UserLanguage, FollowsTheMessagesCategoryAndLanguageAsGnuGettextDoes) {
  const LanguageCase cases[] = {
      {nullptr, nullptr, nullptr, nullptr, kEn},
      {nullptr, nullptr, "ja_JP.UTF-8", nullptr, kJa},
      {nullptr, nullptr, "ja_JP.eucJP", nullptr, kJa},
      {nullptr, nullptr, "ja_JP", nullptr, kJa},
      {nullptr, nullptr, "ja", nullptr, kJa},
      {nullptr, nullptr, "en_US.UTF-8", nullptr, kEn},
      {nullptr, nullptr, "jv_ID.UTF-8", nullptr, kEn},
      // LC_MESSAGES before LANG, LC_ALL before both; an empty one counts as none.
      {nullptr, "C", "ja_JP.UTF-8", nullptr, kEn},
      {nullptr, "ja_JP.UTF-8", "en_US.UTF-8", nullptr, kJa},
      {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", nullptr, kEn},
      {"ja_JP.UTF-8", "C", "C", nullptr, kJa},
      {"", "", "ja_JP.UTF-8", nullptr, kJa},
      // LANGUAGE is read only beside a locale other than C and POSIX.
      {nullptr, nullptr, "C", "ja", kEn},
      {nullptr, nullptr, "POSIX", "ja", kEn},
      {nullptr, nullptr, nullptr, "ja", kEn},
      {nullptr, nullptr, "C.UTF-8", "ja", kJa},
      {"en_US.UTF-8", nullptr, nullptr, "ja_JP", kJa},
      {nullptr, nullptr, "ja_JP.UTF-8", "", kJa},
      // Its first language with words of its own decides; once it counts, it
      // alone does, as in GNU gettext.
      {nullptr, nullptr, "en_US.UTF-8", "fr:ja", kJa},
      {nullptr, nullptr, "ja_JP.UTF-8", "en:ja", kEn},
      {nullptr, nullptr, "ja_JP.UTF-8", "C:ja", kEn},
      {nullptr, nullptr, "ja_JP.UTF-8", "fr:de", kEn},
      {nullptr, nullptr, "en_US.UTF-8", "::ja_JP.UTF-8", kJa},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(std::string("LC_ALL=") + (c.lc_all ? c.lc_all : "(unset)") +
                 " LC_MESSAGES=" + (c.lc_messages ? c.lc_messages : "(unset)") +
                 " LANG=" + (c.lang ? c.lang : "(unset)") +
                 " LANGUAGE=" + (c.language ? c.language : "(unset)"));
    LocaleEnvironment environment;
    const auto value = [](const char* text) {
      return text ? std::optional<std::string>(text) : std::nullopt;
    };
    environment.set("LC_ALL", value(c.lc_all));
    environment.set("LC_MESSAGES", value(c.lc_messages));
    environment.set("LC_CTYPE", std::nullopt);
    environment.set("LANG", value(c.lang));
    environment.set("LANGUAGE", value(c.language));
    EXPECT_EQ(user_language(), c.expected);
  }
}

}  // namespace
}  // namespace ruzuda

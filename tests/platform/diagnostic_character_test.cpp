// A Shift_JIS character of a file as a note on standard error shows it: the
// character where the person's character set has it, and nothing where no
// screen would show it the same.
#include <stdlib.h>

#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "platform/diagnostics.h"

namespace ruzuda {
namespace {

struct CharacterCase {
  std::string_view label;
  std::string_view sjis;
  const char* shown;  // nullptr where the note gives the bytes instead
};

TEST(DiagnosticCharacter, ShowsWhatTheCharacterSetHasAndNoUserDefinedOne) {
  const char* const saved = getenv("LC_ALL");
  const std::string before = saved != nullptr ? saved : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  const CharacterCase cases[] = {
      {"a kanji", "\x95\x73", "不"},
      {"half-width katakana", "\xB1", "ｱ"},
      {"NEC's special characters", "\x87\x40", "①"},
      {"code page 932's tilde", "\x81\x60", "～"},
      // Code page 932 maps these to the private use area, which each font shows otherwise.
      {"a user-defined character", "\xF0\x40", nullptr},
      {"a pair that is no character", "\x85\x40", nullptr},
  };
  for (const CharacterCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string utf8;
    EXPECT_EQ(diagnostic_character(c.sjis, utf8), c.shown != nullptr);
    if (c.shown != nullptr) {
      EXPECT_EQ(utf8, c.shown);
    }
  }
  if (saved != nullptr) {
    setenv("LC_ALL", before.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

}  // namespace
}  // namespace ruzuda

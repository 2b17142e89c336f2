// A field's bytes as a note shows them: the characters a front end can show,
// and every other byte escaped, so that it can be found in the file.
#include "text/field_text.h"

#include <string>
#include <string_view>

#include "gtest/gtest.h"

namespace ruzuda {
namespace {

// A screen that shows 不, 明 and the half-width ｱ, and no other character.
bool show_a_few(std::string_view sjis, std::string& utf8) {
  if (sjis == "\x95\x73")
    utf8 = "不";
  else if (sjis == "\x96\xBE")
    utf8 = "明";
  else if (sjis == "\xB1")
    utf8 = "ｱ";
  else
    return false;
  return true;
}

struct FieldCase {
  std::string_view label;
  std::string bytes;
  ShowCharacter show;
  std::string shown;
};

TEST(QuotedFieldText, ShowsWhatTheScreenCanAndEscapesTheRest) {
  const FieldCase cases[] = {
      {"ASCII", "R1/5/1", nullptr, "\"R1/5/1\""},
      {"quote and backslash escaped", "a\"b\\c", show_a_few, "\"a\\x22b\\x5Cc\""},
      {"control bytes", std::string("\t\x7F\0", 3), show_a_few, "\"\\x09\\x7F\\x00\""},
      {"characters shown", "\x95\x73\x96\xBE", show_a_few, "\"不明\""},
      {"no screen: the whole character escaped", "\x95\x73", nullptr, "\"\\x95\\x73\""},
      // A trail byte in the ASCII range belongs to its character, not to the text.
      {"a character the screen lacks",
       "\x82\x71"
       "1",
       show_a_few, "\"\\x82\\x711\""},
      {"half-width katakana", "\xB1\xB2", show_a_few, "\"ｱ\\xB2\""},
      // A date cut after six bytes may end in half a character.
      {"a lead byte at the end", "RRR\x95\x73\x96", show_a_few, "\"RRR不\\x96\""},
      // A lead byte without a trail takes only itself; the next byte is read afresh.
      {"a lead byte before no trail", "\x95 A", show_a_few, "\"\\x95 A\""},
      {"a pair the screen lacks before ASCII", "\x81\x95\x73", show_a_few, "\"\\x81\\x95s\""},
      {"bytes that begin no character", "\x80\xA0\xFD\xFF", show_a_few, "\"\\x80\\xA0\\xFD\\xFF\""},
      {"empty", "", show_a_few, "\"\""},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.label);
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(quoted_field_text(bytes, c.bytes.size(), c.show), c.shown);
  }
}

}  // namespace
}  // namespace ruzuda

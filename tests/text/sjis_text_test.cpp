#include <iconv.h>

#include <string>

#include "gtest/gtest.h"
#include "text/console_texts.h"
#include "text/file_name.h"
#include "text/sjis.h"
#include "text/sjis_table.h"

namespace ruzuda {
namespace {

// The system's own CP932 converter is the reference for every table row.
std::string cp932_of(char32_t code_point) {
  iconv_t cd = iconv_open("CP932", "UTF-32LE");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  char in[4] = {static_cast<char>(code_point & 0xFF), static_cast<char>((code_point >> 8) & 0xFF),
                static_cast<char>((code_point >> 16) & 0xFF), 0};
  char out[8];
  char* in_ptr = in;
  char* out_ptr = out;
  size_t in_left = sizeof in, out_left = sizeof out;
  const size_t done = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return "";
  return std::string(out, static_cast<size_t>(out_ptr - out));
}

TEST(SjisTable, EveryRowMatchesTheSystemCp932Converter) {
  for (const SjisMapping& row : kSjisTable) {
    std::string expected;
    if (row.bytes > 0xFF) expected += static_cast<char>(row.bytes >> 8);
    expected += static_cast<char>(row.bytes & 0xFF);
    EXPECT_EQ(cp932_of(row.code_point), expected)
        << std::hex << "U+" << static_cast<unsigned>(row.code_point);
  }
}

TEST(SjisTable, IsSortedWithoutDuplicates) {
  for (size_t i = 1; i < std::size(kSjisTable); ++i) {
    EXPECT_LT(kSjisTable[i - 1].code_point, kSjisTable[i].code_point);
  }
}

TEST(SjisLiteral, ConvertsMixedTextToCodePage932Bytes) {
  // The full-width tilde is 0x81 0x60 in code page 932, not the wave dash.
  constexpr auto text = sjis(u8"～A ﾓ＊");
  EXPECT_EQ(text.view(), std::string_view("\x81\x60"
                                          "A \xd3\x81\x96"));
}

TEST(ConsoleTexts, BannerAndFramesHaveTheirExactBytes) {
  EXPECT_EQ(BANNER.view().substr(0, 2), "\x81\x60");
  EXPECT_EQ(BANNER.view().substr(38), "V1.00\x81\x60");
  for (size_t i = 0; i < ERROR_BORDER.size; i += 2) {
    EXPECT_EQ(ERROR_BORDER.view().substr(i, 2), "\x81\x96");
  }
  // Code 100's line: "＊", a space, eight ideographic spaces, the text.
  EXPECT_EQ(RESULT_MESSAGES[0].substr(0, 19),
            "\x81\x96 \x81\x40\x81\x40\x81\x40\x81\x40\x81\x40"
            "\x81\x40\x81\x40\x81\x40");
  // Half-width katakana stay single bytes: "外部ﾓｼﾞｭｰﾙ" in code 104's line.
  EXPECT_EQ(RESULT_MESSAGES[4].substr(9, 10), "\x8a\x4f\x95\x94\xd3\xbc\xde\xad\xb0\xd9");
  EXPECT_EQ(USAGE_BOX[1].substr(USAGE_BOX[1].size() - 29),
            "V1.00" + std::string(22, ' ') + "\x84\xa0");
}

TEST(ShiftJisLeadByte, CoversBothLeadRanges) {
  struct Case {
    unsigned char byte;
    bool lead;
  };
  const Case cases[] = {{0x80, false}, {0x81, true}, {0x9F, true},  {0xA0, false}, {0xDF, false},
                        {0xE0, true},  {0xFC, true}, {0xFD, false}, {0x41, false}, {0x00, false}};
  for (const Case& c : cases) EXPECT_EQ(is_sjis_lead(c.byte), c.lead) << int(c.byte);
}

TEST(ShiftJisLeadByte, FindsALeadByteCutOffAtTheEnd) {
  struct Case {
    std::string text;
    bool cut;
  };
  const Case cases[] = {
      {"", false},
      {"A", false},
      {"\x81", true},
      {"A\x81", true},
      {"\x81\x40", false},          // a whole character
      {"\x81\x81", false},          // a trail byte in the lead range
      {"\x81\x81\x81", true},       // a pair, then a lone lead byte
      {"\x88\x9f\x81", true},       // the same with other lead-range bytes
      {"\x82\xa0\x81", true},       // a pair ending in a byte outside the lead range
      {"\x82\xa0\x81\x40", false},  // two whole characters
      {"\xe0\xfc\xfc", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        ends_in_cut_lead_byte(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size()),
        c.cut)
        << testing::PrintToString(c.text);
  }
}

TEST(CompleteFileName, AppendsDatOnlyWhenNoPeriodStandsAnywhere) {
  struct Case {
    const char* name;
    const char* completed;
  };
  const Case cases[] = {
      {"DATA", "DATA.DAT"}, {"DATA.TXT", "DATA.TXT"},
      {"DATA.", "DATA."},   {"dir.d/DATA", "dir.d/DATA"},
      {"", ".DAT"},         {"a/b/c", "a/b/c.DAT"},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(complete_file_name(name), c.completed);
    EXPECT_EQ(complete_file_name(name), c.completed) << "a second completion changes nothing";
  }
}

}  // namespace
}  // namespace ruzuda

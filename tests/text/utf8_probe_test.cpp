// The signs of UTF-8 in the first lines of a QUON input, and what Shift_JIS
// text gives instead.
#include "text/utf8_probe.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace ruzuda {
namespace {

// One probe takes all lines in order, as its state carries over from line to line. Each line is
// passed with its CR LF.
Utf8Probe probe_lines(const std::vector<std::string>& lines) {
  Utf8Probe probe;
  for (const std::string& line : lines) {
    probe_utf8_line(probe, reinterpret_cast<const unsigned char*>(line.data()), line.size());
  }
  return probe;
}

TEST(Utf8Probe, SequencesAreTakenOnlyWhenValid) {
  struct Case {
    std::string bytes;
    std::size_t length;
  };
  // A length of 0 means that no valid sequence starts at the first byte. 0x82, 0x8A and 0xB1 are
  // continuation bytes, which cannot start one, and in the last row a quote stands where the third
  // byte should be.
  const Case cases[] = {
      {"\xC3\xA9", 2},         {"\xE3\x81\x82", 3},
      {"\xF0\x9F\x98\x80", 4}, {"\xEF\xBD\x9E", 3},
      {"\xC1\xBF", 0},         {"\xE0\x80\xAF", 0},      // overlong
      {"\xED\xA0\x80", 0},     {"\xF4\x90\x80\x80", 0},  // a surrogate, past U+10FFFF
      {"\xF5\x80\x80\x80", 0}, {"\x82\xA0", 0},
      {"\xE3\x81", 0},  // cut short
      {"\x8A\xBF", 0},         {"\xB1", 0},
      {"\xE3\x81\x22", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(utf8_sequence_length(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                   c.bytes.size()),
              c.length);
  }
}

TEST(Utf8Probe, VerdictForTheLinesReached) {
  struct Case {
    const char* label;
    std::vector<std::string> lines;
    std::uint64_t reached;
    bool utf8;
  };
  const std::string ascii = ",,,\"Ito\",\r\n";
  const std::string utf8 = ",,,\"\xE4\xBC\x8A\xE8\x97\xA4\",\r\n";  // 伊藤 in UTF-8
  const std::string sjis = ",,,\"\x88\xC9\x93\xA1\",\r\n";          // 伊藤 in Shift_JIS
  // 0xC5 0xB6 would be a valid UTF-8 pair by itself; 0xC0, which is never valid in UTF-8, has to
  // rule the line out.
  const std::string katakana = ",,,\"\xC0\xC5\xB6\",\r\n";          // ﾀﾅｶ, half-width
  // Shift_JIS in a reached line overrules a UTF-8 sequence but not a byte-order mark. In the last
  // case all nine lines are reached, so the false answer must come from the probe's own limit on
  // lines, not from reached.
  const Case cases[] = {
      {"ASCII only", {ascii, ascii}, 2, false},
      {"UTF-8 in line 2", {ascii, utf8}, 2, true},
      {"UTF-8 in line 2, only line 1 reached", {ascii, utf8}, 1, false},
      {"Shift_JIS", {sjis, sjis}, 2, false},
      {"half-width katakana", {katakana}, 1, false},
      {"UTF-8, then Shift_JIS", {utf8, sjis}, 2, false},
      {"UTF-8, then Shift_JIS not reached", {utf8, sjis}, 1, true},
      {"a byte-order mark", {"\xEF\xBB\xBF" + ascii}, 1, true},
      {"a byte-order mark and Shift_JIS", {"\xEF\xBB\xBF" + sjis}, 1, true},
      {"no line reached", {utf8}, 0, false},
      {"UTF-8 only past the lines looked at",
       {ascii, ascii, ascii, ascii, ascii, ascii, ascii, ascii, utf8},
       9,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(looks_like_utf8(probe_lines(c.lines), c.reached), c.utf8);
  }
}

TEST(Utf8Probe, TheFirstSignIsKept) {
  // Lines and offsets count from 0: in the second line a comma, a quote and 'a' precede 0xC3 at
  // offset 3. Had the later three-byte sequence replaced the first sign, the offset would be 8 and
  // the length 3.
  const Utf8Probe probe = probe_lines({",,\r\n", ",\"a\xC3\xA9\",\"\xE3\x81\x82\",\r\n"});
  EXPECT_EQ(probe.sign, Utf8Sign::kSequence);
  EXPECT_EQ(probe.sign_line, 1u);
  EXPECT_EQ(probe.sign_offset, 3u);
  EXPECT_EQ(probe.sign_length, 2u);
}

}  // namespace
}  // namespace ruzuda

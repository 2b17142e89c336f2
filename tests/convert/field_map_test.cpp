/*
 * Checks the conversion between a fixed 768-byte record and a line of quoted, comma-separated
 * fields, in both directions. The fixture tests send records through to_line and lines through
 * to_record, which share one comment table and buffers filled with a non-zero byte, so a byte left
 * unwritten shows. Three further tests compare ways to the same result: the one-pass reader
 * against splitting and then mapping, the direct store against writing and then expanding line
 * ends, and the plain reader against the full scan. The rest cover telephone conversion, trimming
 * of cut characters and whole contacts going there and back.
 */
#include "convert/field_map.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/dates.h"
#include "convert/marks.h"
#include "support/test_support.h"
#include "text/line_feeds.h"

namespace ruzuda {
namespace {

using namespace std::string_literals;

// Any value other than 0 would do, because the conversions are expected to leave zeros where there
// is no text.
constexpr unsigned char kDirt = 0xEE;

// A QUON line as the writer makes it: the given fields quoted, the others
// empty, 29 empty trailing fields and LF.
std::string quon_line(std::initializer_list<std::pair<std::size_t, std::string_view>> contents) {
  // The views only borrow the caller's texts, which may be temporaries. They live until the call
  // ends, and the line returned is a string of its own.
  std::array<std::string_view, kQuonFieldCount> fields{};
  for (const auto& [k, text] : contents) fields[k] = text;
  std::string line;
  for (std::string_view text : fields) {
    // Quotes inside a text are not doubled, so the caller sees exactly the bytes it passed.
    if (!text.empty()) line += '"' + std::string(text) + '"';
    line += ',';
  }
  line.append(kQuonTrailingEmptyFields, ',');
  line += '\n';
  return line;
}

// Adds no terminator and checks no bounds: offset plus length must stay within the record. In a
// zeroed record the byte after a shorter text is already 0.
void put(VelmRecord& record, std::size_t offset, std::string_view bytes) {
  std::memcpy(record.bytes + offset, bytes.data(), bytes.size());
}

// The length is explicit, so zero bytes are part of the result and padding is compared as well.
std::string bytes_at(const VelmRecord& record, std::size_t offset, std::size_t length) {
  return std::string(reinterpret_cast<const char*>(record.bytes) + offset, length);
}

std::string field_text(const QuonFields& fields, std::size_t k) {
  const char* start = reinterpret_cast<const char*>(fields.field(k));
  // A field that fills its width has no room counted for a terminator, so the search for one stops
  // at the width.
  return std::string(start, strnlen(start, QUON_WIDTHS[k]));
}

// GoogleTest builds a new object for each test, so the dirt, the empty comment table and the
// losses do not carry over from one test to the next.
class FieldMapTest : public ::testing::Test {
 protected:
  FieldMapTest() {
    std::memset(fields_.area, kDirt, sizeof fields_.area);
    std::memset(line_.bytes, kDirt, sizeof line_.bytes);
  }

  // Besides returning the line, this leaves the split fields and the raw buffer in fields_ and
  // line_, where a test can look at them afterwards.
  std::string to_line(const VelmRecord& record, MarkMode mode = MARK_AS_IS) {
    velm_to_quon_fields(record, mode, table_, fields_, line_, losses_);
    return std::string(line_.bytes, line_.length);
  }

  // The record is dirtied first, so that every byte the mapping leaves alone shows.
  ResultCode to_record(std::string_view line, VelmRecord& record, MarkMode mode = MARK_AS_IS) {
    std::memset(record.bytes, kDirt, sizeof record.bytes);
    // The view's size is passed on as the line's length, so the line may contain a NUL and need
    // not end with one.
    return quon_fields_to_velm(line.data(), line.size(), mode, table_, record, losses_);
  }

  // All entries are zero until a test fills them. A test that converts marks must do so before its
  // first conversion.
  CommentTable table_{};
  UnitLosses losses_;  // what the conversions leave out, which these tests do not look at
  QuonFields fields_;
  LineBuffer line_;
};

TEST_F(FieldMapTest, ZeroRecordGivesOnlyCommas) {
  const VelmRecord record{};
  // 52 is one comma for each of the 23 mapped positions and 29 for the trailing empty fields.
  EXPECT_EQ(to_line(record), std::string(52, ',') + "\n");
  // The LF is byte 52, so this is the byte right after the line. The buffer started dirty, so a 0
  // here was written by the conversion.
  EXPECT_EQ(line_.bytes[53], '\0');
}

TEST_F(FieldMapTest, NeverTouchedRangesAndByte599AreIgnored) {
  VelmRecord record{};
  put(record, 0, "Name");
  // The line is taken before the filler goes in, so it shows what the record gives with those
  // ranges empty.
  const std::string expected = to_line(record);
  // The gaps stop right at their neighbours: 138 and 44 bytes end at the date at 182, and 542 and
  // 56 bytes end at the mark at 598. Byte 599 lies just after the mark and is not part of it.
  const std::pair<std::size_t, std::size_t> untouched[] = {
      {138, 44}, {210, 20}, {262, 12}, {318, 12},  {428, 12},
      {492, 10}, {542, 56}, {599, 1},  {600, 168},
  };
  for (const auto& [offset, length] : untouched) std::memset(record.bytes + offset, 'x', length);
  EXPECT_EQ(to_line(record), expected);
  EXPECT_EQ(expected, quon_line({{3, "Name"}}));
}

// One VELM range and its QUON field: full-width text on either side shows how
// many bytes each direction moves and that nothing else is touched.
struct RangeCase {
  std::size_t offset;
  std::size_t read_length;     // bytes taken from the record toward QUON
  std::size_t field;           // QUON field number
  std::size_t written_length;  // bytes put into the record from a full field
};

// The row for offset 286 is the only one whose two lengths differ: 12 bytes go out and 32 come in.
// Fields 0 and 6 are absent because the mark and the date are converted, and fields 1, 11 and 22
// because they have no range.
constexpr RangeCase kRanges[] = {
    {188, 2, 2, 2},    {0, 20, 3, 20},    {20, 20, 4, 20},   {190, 20, 5, 20},  {40, 6, 7, 6},
    {46, 40, 8, 40},   {86, 40, 9, 40},   {126, 12, 10, 12}, {230, 32, 12, 32}, {330, 6, 13, 6},
    {336, 40, 14, 40}, {376, 40, 15, 40}, {286, 12, 16, 32}, {274, 12, 17, 12}, {416, 12, 18, 12},
    {440, 12, 19, 12}, {452, 40, 20, 40}, {502, 40, 21, 40},
};

// Distinct printable bytes, none a quote, comma, parenthesis or lead byte.
std::string pattern(std::size_t length) {
  std::string text;
  // The letters start again after 26, so a range shifted by fewer than 26 bytes still gives a
  // different text. Without parentheses or commas the telephone fields pass through unchanged too.
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

TEST_F(FieldMapTest, EachRangeReachesItsFieldTowardQuon) {
  for (const RangeCase& range : kRanges) {
    SCOPED_TRACE(range.offset);
    VelmRecord record{};
    put(record, range.offset, pattern(range.read_length));
    // The whole line is compared, so text that leaked into a second field would fail as well.
    EXPECT_EQ(to_line(record), quon_line({{range.field, pattern(range.read_length)}}));
  }
}

TEST_F(FieldMapTest, EachFieldReachesItsRangeTowardVelm) {
  for (const RangeCase& range : kRanges) {
    SCOPED_TRACE(range.field);
    // The text fills the QUON width, which can exceed the VELM range, so the copy has to stop by
    // itself at the range's end.
    const std::string content = pattern(QUON_WIDTHS[range.field]);
    VelmRecord record;
    ASSERT_EQ(to_record(quon_line({{range.field, content}}), record), RESULT_OK);
    VelmRecord expected{};
    put(expected, range.offset, content.substr(0, range.written_length));
    // All 768 bytes are compared: anything written past the range, or dirt left anywhere in the
    // record, fails.
    EXPECT_EQ(bytes_at(record, 0, 768), bytes_at(expected, 0, 768));
  }
}

TEST_F(FieldMapTest, FieldsWithoutARangeAreNotRead) {
  VelmRecord record;
  ASSERT_EQ(to_record(quon_line({{1, "xx"}, {11, "eleven"}, {22, "twenty-two"}}), record),
            RESULT_OK);
  EXPECT_EQ(bytes_at(record, 0, 768), std::string(768, '\0'));
}

TEST_F(FieldMapTest, Field16GoesOutWholeButComesBackAsTwelveBytes) {
  const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
  VelmRecord record;
  ASSERT_EQ(to_record(quon_line({{16, twenty}}), record), RESULT_OK);
  // The range takes up to 32 bytes in, so all 20 arrive, followed by 12 zeros. On the way out only
  // the first 12 are read, which ends the text at L.
  EXPECT_EQ(bytes_at(record, 286, 32), twenty + std::string(12, '\0'));
  EXPECT_EQ(to_line(record), quon_line({{16, "ABCDEFGHIJKL"}}));
}

TEST_F(FieldMapTest, LeadByteCutByRangeEndIsRemovedOnlyInTrimmedRanges) {
  struct Case {
    std::size_t field;
    std::size_t offset;
    std::size_t length;
    bool trimmed;
  };
  const Case cases[] = {
      {3, 0, 20, true},     {4, 20, 20, true},    {5, 190, 20, true},   {17, 274, 12, true},
      {20, 452, 40, true},  {21, 502, 40, true},  {8, 46, 40, false},   {9, 86, 40, false},
      {12, 230, 32, false}, {14, 336, 40, false}, {15, 376, 40, false}, {16, 286, 32, false},
  };
  const std::string kanji = "\x8a\xbf";  // 漢
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // One byte short of the range, so the lead byte of the kanji lands on the last position and
    // its second byte is cut off. For field 16 that makes 31 letters and a cut at byte 32.
    const std::string filler(c.length - 1, 'a');
    VelmRecord record;
    ASSERT_EQ(to_record(quon_line({{c.field, filler + kanji}}), record), RESULT_OK);
    EXPECT_EQ(bytes_at(record, c.offset, c.length - 1), filler);
    // A trimmed range gets a 0 in place of the half character; the others keep the lead byte 0x8A.
    EXPECT_EQ(record.bytes[c.offset + c.length - 1], c.trimmed ? 0x00 : 0x8A);
  }
}

TEST_F(FieldMapTest, DoubleByteCharacterEndingAtRangeEndStays) {
  // The 18 letters and the 2 bytes fill the 20 exactly. The last byte belongs to a whole character
  // and must not be trimmed.
  const std::string text = std::string(18, 'a') + "\x8a\xbf";  // 18 letters and 漢
  VelmRecord record;
  ASSERT_EQ(to_record(quon_line({{3, text}}), record), RESULT_OK);
  EXPECT_EQ(bytes_at(record, 0, 20), text);
}

TEST_F(FieldMapTest, LeadByteInLastPositionOfRecordTextIsDroppedFromLine) {
  std::string text(19, 'a');
  text += '\x8a';
  VelmRecord record{};
  put(record, 0, text);
  // The half character is left out of the line only. In front of the closing quote a lead byte
  // could take that quote for its second half when the line is read.
  EXPECT_EQ(to_line(record), quon_line({{3, std::string(19, 'a')}}));
  // The split field still holds all 20 bytes, lead byte included, so the dropping happens while
  // the line is written.
  EXPECT_EQ(field_text(fields_, 3), std::string(19, 'a') + "\x8a");
}

TEST_F(FieldMapTest, RefusedLineLeavesRecordZero) {
  const std::string lines[] = {
      "abc,\r\n", "\"Mark\"\r\n",
      "\"A\",,\"01\",\"Name\",\"Kana\", x,\r\n",  // fails at field 5, after four good ones
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    VelmRecord record;
    EXPECT_EQ(to_record(line, record), RESULT_QUON_DATA_ERROR);
    // The record was dirty before the call and the third line has good fields ahead of the bad
    // one, so zeros here mean that a refusal also takes back what was already mapped.
    EXPECT_EQ(bytes_at(record, 0, 768), std::string(768, '\0'));
  }
}

TEST_F(FieldMapTest, BlankLineGivesZeroRecord) {
  VelmRecord record;
  EXPECT_EQ(to_record("\r\n", record), RESULT_OK);
  EXPECT_EQ(bytes_at(record, 0, 768), std::string(768, '\0'));
}

TEST_F(FieldMapTest, LineEndsAtSizeEvenWithoutNul) {
  const std::string line = "\"AB\",\"CD\",\"EF\",";
  VelmRecord record;
  // Only "AB" and its comma are inside the size given.
  EXPECT_EQ(quon_fields_to_velm(line.data(), 5, MARK_AS_IS, table_, record, losses_), RESULT_OK);
  EXPECT_EQ(record.bytes[598], 'A');
  // The s suffix is needed: as a plain literal the text would end at its first NUL and compare as
  // empty.
  EXPECT_EQ(bytes_at(record, 188, 2), "\0\0"s);
}

TEST_F(FieldMapTest, MarkAndDateGoThroughTheirConversions) {
  // Byte 0 of an entry is its letter and bytes 2 and 3 its text. Entry 1 becomes the letter B with
  // the text 0x81 0x9C, the mark expected in the line below.
  for (std::size_t k = 0; k < kCommentEntryCount; ++k) {
    table_[k].bytes[0] = static_cast<unsigned char>('A' + k);
    table_[k].bytes[2] = 0x81;
    table_[k].bytes[3] = static_cast<unsigned char>(0x9B + k);
  }
  VelmRecord record{};
  record.bytes[598] = 'B';
  put(record, 182, "931127");
  const std::string line = quon_line({{0, "\x81\x9c"}, {6, "'93/11/27"}});  // ●
  EXPECT_EQ(to_line(record, MARK_CONVERT), line);

  VelmRecord back;
  ASSERT_EQ(to_record(line, back, MARK_CONVERT), RESULT_OK);
  // Both conversions must be exact inverses for these values: the mark text turns back into B, and
  // '93/11/27 into 931127.
  EXPECT_EQ(bytes_at(back, 0, 768), bytes_at(record, 0, 768));
}

// The record the line gives when it is first split into its fields and then
// each field is mapped by its row of the table: what the one pass must match.
VelmRecord split_then_mapped(std::string_view line, MarkMode mode, const CommentTable& table,
                             ResultCode& result) {
  // Starting from zeros gives the padding after short texts, and it is also the result expected
  // for a refused line.
  VelmRecord record{};
  QuonFields fields{};
  result = parse_quon_line(line.data(), line.size(), fields);
  // No field is mapped after a refusal, which matches the rule that a refused line leaves a zero
  // record.
  if (result != RESULT_OK) return record;
  for (const FieldMapRow& row : kFieldMap) {
    const unsigned char* field = fields.field(row.field);
    unsigned char* target = record.bytes + row.velm_offset;
    switch (row.rule) {
      case FieldRule::kMark:
        mark_to_velm(field, mode, table, target);
        break;
      case FieldRule::kDate:
        parse_quon_date(field, target);
        break;
      case FieldRule::kPhone:
        convert_phone(field, kQuonPhoneWidth, target);
        break;
      case FieldRule::kCopy:
        std::memcpy(target, field, row.to_velm_length);
        break;
    }
  }
  // Trimming comes after the rows because it walks a range from its first byte, so the range must
  // already hold its final text.
  for (const TrimmedRange& range : kTrimmedRanges) {
    trim_split_dbcs(record.bytes + range.offset, range.length);
  }
  return record;
}

TEST(FieldMapOnePass, ReadsEveryLineIntoTheRecordItsFieldsMapTo) {
  std::vector<std::string> lines;
  const std::string fixture = test::read_file(RUZUDA_SOURCE_DIR "/bench/fixtures/contacts.quon");
  for (std::size_t start = 0; start < fixture.size();) {
    // The end is the byte after the LF, so the fixture must end with an LF for the loop to reach
    // its end.
    const std::size_t end = fixture.find('\n', start) + 1;
    lines.push_back(fixture.substr(start, end - start));
    start = end;
  }
  // Guards against a fixture that is empty or nearly so, with which the comparison would prove
  // little.
  ASSERT_GT(lines.size(), 10u);
  // Every field over its width, quotes and commas in content, a lead byte
  // before a quote, telephone texts that start over, a NUL that ends the line,
  // lines that stop early and malformed ones.
  std::string wide;
  // Each text is three bytes over its width, and neighbouring fields use different letters, so a
  // byte that spilled into the next range would be seen.
  for (std::size_t k = 0; k < kQuonFieldCount; ++k) {
    wide += "\"" + std::string(QUON_WIDTHS[k] + 3, static_cast<char>('A' + k % 10)) + "\",";
  }
  lines.push_back(wide + "\r\n");
  lines.push_back(
      "\"C\",,\"x\",\"a\"b,\"c\"  ,\"\x81\"\",\"S63/1/2\",,,,\"(03)12,34)56\",,,,,,,,\"1,2\",\r\n");
  lines.push_back("\"\x82\xa0\",,,\"\x93\x8c\x8b\x9e\x93\x73\",,,\"'99/12/31\",\r\n");
  // The s suffix keeps the NUL and all that follows it in the string; without it the line would
  // stop after the c.
  lines.push_back("\"J\",,\"ab\",\"c\0d\",\"e\",\r\n"s);
  lines.push_back(",,,,,,,,,,\"012-345-6789-0123\",\r\n");
  lines.push_back("\"A\",,\"x\"\r\n");
  lines.push_back("\"A\",,x,\r\n");
  lines.push_back("\r\n");
  lines.push_back(std::string(60, ','));
  CommentTable table{};
  for (std::size_t k = 0; k < kCommentEntryCount; ++k) {
    table[k].bytes[0] = static_cast<unsigned char>('A' + k);
    table[k].bytes[2] = 'a';
    table[k].bytes[3] = static_cast<unsigned char>('0' + k);
  }
  for (const MarkMode mode : {MARK_AS_IS, MARK_CONVERT}) {
    for (const std::string& line : lines) {
      SCOPED_TRACE(testing::Message() << "mode " << int{mode} << ", line " << line);
      ResultCode expected_result = RESULT_OK;
      const VelmRecord expected = split_then_mapped(line, mode, table, expected_result);
      VelmRecord record;
      // The one-pass reader must write or clear every byte itself, while the expected record
      // started from zeros.
      std::memset(record.bytes, kDirt, sizeof record.bytes);
      UnitLosses losses;
      EXPECT_EQ(quon_fields_to_velm(line.data(), line.size(), mode, table, record, losses),
                expected_result);
      // This is checked for refused lines as well, where both records must be all zero.
      EXPECT_EQ(std::memcmp(record.bytes, expected.bytes, sizeof record.bytes), 0);
    }
  }
}

// A record stored straight as its line is stored as the long way stores it
// (written, then each LF as CR LF), or, when a kept field holds a double
// quote or an LF, left to the long way, which then notes what does not read
// back.
TEST(FieldMapStoredLine, IsTheLineTheLongWayStores) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::size_t, std::string>> bytes;  // at record offsets
    bool plain;
  };
  const std::string full40(40, 'f');
  // Only bytes that reach the line decide whether it is plain. A quote or LF behind the first 0 of
  // a range is ignored, while the same bytes in the kept text, the date or the mark send the
  // record the long way.
  const Case cases[] = {
      {"all zero", {}, true},
      {"every range full",
       {{0, std::string(20, 'a')},
        {20, std::string(20, 'b')},
        {46, full40},
        {86, full40},
        {126, std::string(12, '1')},
        {182, "931127"},
        {188, "01"},
        {190, std::string(20, 'c')},
        {230, std::string(32, 'd')},
        {274, std::string(12, 'e')},
        {286, std::string(12, 'g')},
        {330, "123-45"},
        {336, full40},
        {376, full40},
        {416, std::string(12, '2')},
        {440, std::string(12, '3')},
        {452, full40},
        {502, full40},
        {598, "C"}},
       true},
      {"a lead byte cut at a range's end", {{0, std::string(19, 'a') + "\x82"}}, true},
      {"a double-byte character ending at it", {{0, std::string(18, 'a') + "\x82\xa0"}}, true},
      {"lead-range bytes paired up to the end", {{20, "\x88\x9f\x88\x9f\x88"}}, true},
      {"a lead byte before a 0", {{46, "ab\x82"}}, true},
      {"a quote beyond the content", {{0, "ab\0\"\n"s}}, true},
      {"a quote the line keeps", {{0, "a\"b"}}, false},
      {"a quote and a comma", {{86, "a\",b"}}, false},
      {"an LF in a field", {{46, "x\ny"}}, false},
      {"an LF in the date", {{182, "9\n"}}, false},
      {"a quote as the mark", {{598, "\""}}, false},
      {"a mark that converts", {{598, "B"}}, true},
      {"a date of any bytes", {{182, "\x82\xa0zz"}}, true},
      {"bytes outside every range", {{138, "zz"}, {600, "zz"}, {760, "zzzzzzzz"}}, true},
  };
  CommentTable table{};
  for (std::size_t k = 0; k < kCommentEntryCount; ++k) {
    table[k].bytes[0] = static_cast<unsigned char>('A' + k);
    table[k].bytes[2] = '\x83';
    table[k].bytes[3] = static_cast<unsigned char>('\x40' + k);
  }
  for (const MarkMode mode : {MARK_AS_IS, MARK_CONVERT}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.label << ", mode " << int{mode});
      VelmRecord record{};
      for (const auto& [offset, bytes] : c.bytes) put(record, offset, bytes);
      QuonFields fields;
      LineBuffer line;
      UnitLosses losses;
      velm_to_quon_fields(record, mode, table, fields, line, losses);
      // Twice the buffer is enough even if every byte were an LF, since each LF grows to two
      // bytes. The string is then cut to the length returned.
      std::string expected(2 * kQuonLineBufferSize, '\0');
      expected.resize(copy_with_crlf(line.bytes, line.length, expected.data()));
      // The slack is extra room after the longest line. The filler is not 0, so bytes that were
      // never written cannot pass for part of the line.
      std::string stored(2 * kQuonLineBufferSize + kStoredLineSlack, '\xEE');
      const std::size_t length = store_plain_line(record, mode, table, stored.data());
      // A length of 0 means that the record was not stored. It cannot be mistaken for a stored
      // line, because even an all-zero record gives commas and a line end.
      EXPECT_EQ(length != 0, c.plain);
      if (length != 0) {
        EXPECT_EQ(stored.substr(0, length), expected);
        // A record may take the direct way only if the long way has nothing to note, since the
        // direct way has no losses to report through.
        EXPECT_EQ(losses.kinds, 0);
      }
    }
  }
}

// A plain line read in one pass over its bits gives the record and losses
// the full scan gives; any other line is left to the full scan. Every line of
// the fixture is plain.
TEST(FieldMapPlainLine, IsReadAsTheFullScanReadsIt) {
  struct Case {
    const char* label;
    std::string line;
    bool plain;
  };
  std::vector<Case> cases;
  const std::string fixture = test::read_file(RUZUDA_SOURCE_DIR "/bench/fixtures/contacts.quon");
  for (std::size_t start = 0; start < fixture.size();) {
    const std::size_t end = fixture.find('\n', start) + 1;
    cases.push_back({"a fixture line", fixture.substr(start, end - start), true});
    start = end;
  }
  std::string wide;
  for (std::size_t k = 0; k < kQuonFieldCount; ++k) {
    wide += "\"" + std::string(QUON_WIDTHS[k] + 3, static_cast<char>('A' + k % 10)) + "\",";
  }
  // With such bytes a look at the last one cannot tell a second byte from a lone lead byte. That
  // depends on how many lead-range bytes stand before the quote: an even run is whole characters.
  const std::string kanji = "\x88\x9f";  // both bytes in the lead range
  std::string long_run;
  // This makes 80 bytes in the lead range, a run that the plain reader is expected to give up on,
  // although its characters are whole.
  for (int k = 0; k < 40; ++k) long_run += kanji;
  const std::vector<Case> crafted = {
      {"every field over its width", wide + "\r\n", true},
      {"empty fields, CR and LF as empty fields", ",,\r,\n,", true},
      {"a line that stops early", "\"A\",,\"x\",", true},
      {"no field at all", "\r\n", true},
      {"kanji whose trail bytes are lead bytes, before the quote",
       ",,,\"" + kanji + kanji + "\",\"\x93\x8c" + kanji + "\",\r\n", true},
      {"a run of lead bytes too long to look at", ",,,\"" + long_run + "\",\r\n", false},
      {"a lone lead byte before the quote", ",,,\"a\x82\",\",\r\n", false},
      {"a quote inside, not before a comma", ",,,\"a\"b\",\r\n", false},
      {"spaces before the comma", ",,,\"ab\"  ,\r\n", false},
      {"a NUL in the line", ",,,\"a\0b\",\r\n"s, false},
      {"no closing quote", ",,,\"abc\r\n", false},
      {"a field that begins with a space", ",, \"a\",\r\n", false},
      {"telephone texts that start over", ",,,,,,,,,,\"(03)12,34)56\",,,,,,,,\"1,2\",\r\n", true},
      {"dates in every form", ",,,,,,\"S63/1/2\",\r\n,,,,,,\"19931127\",\r\n", true},
      {"a mark of two bytes", "\"\x82\xa0\",\r\n", true},
  };
  // Telephone texts with a "(" before, at and after the twelfth byte written,
  // more than one, none, and longer than their field.
  for (const std::string phone :
       {"(03)1234-5678", "0312345678901(2", "031234567890(12", "03123456789(012", "(((", "()", ")(",
        "12345678901234567(", "123456789012345678", "1234567890123456789012", "1(2)3",
        ")))))))))))))))"}) {
    // The same text goes into fields 10, 18 and 19, the three telephone fields. After field 10
    // come seven empty fields, 11 to 17.
    const std::string fields =
        ",,,,,,,,,,\"" + phone + "\",,,,,,,,\"" + phone + "\",\"" + phone + "\",";
    // 32 commas are the three fields 20 to 22 and the 29 trailing empty ones.
    cases.push_back({"telephone texts", fields + std::string(32, ',') + "\r\n", true});
  }
  cases.insert(cases.end(), crafted.begin(), crafted.end());
  // Entry 0 gets the text 0x82 0xA0, the same bytes as the two-byte mark among the crafted lines,
  // so MARK_CONVERT finds a match there.
  CommentTable table{};
  for (std::size_t k = 0; k < kCommentEntryCount; ++k) {
    table[k].bytes[0] = static_cast<unsigned char>('A' + k);
    table[k].bytes[2] = '\x82';
    table[k].bytes[3] = static_cast<unsigned char>('\xa0' + k);
  }
  for (const MarkMode mode : {MARK_AS_IS, MARK_CONVERT}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.label << ", mode " << int{mode});
      // The bytes after the line, which the reader may look at, are not the
      // line's.
      const std::string held = c.line + std::string(kPlainLineSlack, '"');
      VelmRecord expected;
      UnitLosses expected_losses;
      const ResultCode result =
          quon_fields_to_velm(c.line.data(), c.line.size(), mode, table, expected, expected_losses);
      VelmRecord record;
      std::memset(record.bytes, kDirt, sizeof record.bytes);
      UnitLosses losses;
      const bool plain =
          fill_record_from_plain_line(held.data(), c.line.size(), mode, table, record, losses);
      EXPECT_EQ(plain, c.plain);
      // Once the plain reader declines, its record and losses are not compared: the caller is to
      // use the full scan instead.
      if (!plain) continue;
      // The plain reader has no way to report an error, so it may take only lines that the full
      // scan accepts.
      EXPECT_EQ(result, RESULT_OK);
      EXPECT_EQ(std::memcmp(record.bytes, expected.bytes, sizeof record.bytes), 0);
      EXPECT_EQ(losses.kinds, expected_losses.kinds);
      for (std::size_t kind = 0; kind < kLossKindCount; ++kind) {
        // Only the places of noted kinds are compared, as the others carry no meaning.
        if (!expected_losses.has(static_cast<LossKind>(kind))) continue;
        EXPECT_EQ(losses.first[kind].field, expected_losses.first[kind].field);
        EXPECT_EQ(losses.first[kind].bytes, expected_losses.first[kind].bytes);
        EXPECT_EQ(losses.first[kind].kept, expected_losses.first[kind].kept);
      }
    }
  }
}

TEST(FieldMapPhone, ConvertsTelephoneText) {
  struct Case {
    std::string source;
    std::string expected;  // all 12 destination bytes
  };
  // An opening parenthesis is dropped and a closing one becomes a hyphen. A comma sends writing
  // back to the first byte without clearing: for "123,45" the 4 and 5 overwrite the 1 and 2, and
  // the 3 stays, giving "453". Once 12 bytes are written nothing more is taken, not even a comma.
  const Case cases[] = {
      {"(06)123-456", "06-123-456\0\0"s},
      {"0(12)34", "012-34\0\0\0\0\0\0"s},
      {"123,45", "453\0\0\0\0\0\0\0\0\0"s},  // the 3 written before the comma stays
      {"12-3,4", "42-3\0\0\0\0\0\0\0\0"s},
      {"01-234-567-89,1", "01-234-567-8"},  // full before the comma: the rest is ignored
      {"06-1234-5678", "06-1234-5678"},
      {"123456789012345678", "123456789012"},  // a full field has no terminator
      {std::string(17, '(') + "9", "9\0\0\0\0\0\0\0\0\0\0\0"s},
      {std::string(18, '(') + "9", std::string(12, '\0')},  // the 19th byte lies past the field
      {",,,", std::string(12, '\0')},
      {"", std::string(12, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // One byte more than the 18 of the field, so a case can place a 9 just outside it and show
    // that it is not read.
    unsigned char source[19] = {};
    std::memcpy(source, c.source.data(), c.source.size());
    unsigned char destination[13] = {};
    // The 13th byte is a guard: a terminator written after a full 12 bytes would overwrite it.
    destination[12] = kDirt;
    convert_phone(source, kQuonPhoneWidth, destination);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(destination), 12), c.expected);
    EXPECT_EQ(destination[12], kDirt);
  }
}

TEST(FieldMapTrim, RemovesOnlyALeadByteCutOffAtTheEnd) {
  struct Case {
    std::string range;
    std::string expected;
  };
  // Whether the last byte is cut off can only be told by walking from the start, because a second
  // byte may itself lie in the lead range. The single bytes at the end mark the edges: 0x9F, 0xE0
  // and 0xFC are removed, while 0x80, 0xA0, 0xDF and 0xFD stay.
  const Case cases[] = {
      {"ab\x8a", "ab\0"s},
      {"a\x8a\xbf", "a\x8a\xbf"},       // a whole character at the end stays
      {"\x8a\x8a\x8a", "\x8a\x8a\0"s},  // the second byte pairs, the third is cut
      {"\x8a\x81"
       "a",
       "\x8a\x81"
       "a"},                   // a trail byte that looks like a lead byte
      {"\0a\x8a"s, "\0a\0"s},  // a 0 byte does not end the walk
      {"\x8a", "\0"s},
      {"a\x9f", "a\0"s},
      {"a\xe0", "a\0"s},
      {"a\xfc", "a\0"s},
      {"a\x80", "a\x80"},  // not lead bytes
      {"a\xa0", "a\xa0"},
      {"a\xdf", "a\xdf"},
      {"a\xfd", "a\xfd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The extra byte would complete the cut character if the walk went too far, and the lead byte
    // would then wrongly stay.
    std::string range = c.range + "\x8a";  // a byte past the range, never looked at
    trim_split_dbcs(reinterpret_cast<unsigned char*>(range.data()),
                    static_cast<std::uint16_t>(c.range.size()));
    EXPECT_EQ(range, c.expected + "\x8a");
  }
}

// Contacts as the list programs keep them.
class FieldMapRoundTrip : public FieldMapTest {};

// Everything here is already in the form the record keeps: no parentheses, a six-digit date, and
// no text longer than its range. That is why nothing changes on the way there and back.
TEST_F(FieldMapRoundTrip, VelmRecordComesBackUnchanged) {
  VelmRecord record{};
  record.bytes[598] = 'A';
  put(record, 188, "01");
  put(record, 0, "\x8e\x52\x93\x63\x91\xbe\x98\x59");                   // 山田太郎
  put(record, 20, "\x83\x84\x83\x7d\x83\x5f\x83\x5e\x83\x8d\x83\x45");  // ヤマダタロウ
  put(record, 190, "\x8a\x94\x8e\xae\x89\xef\x8e\xd0\x83\x8b\x83\x59\x83\x5f");  // 株式会社ルズダ
  put(record, 40, "530001");
  // 大阪府大阪市北区梅田１－２－３
  put(record, 46,
      "\x91\xe5\x8d\xe3\x95\x7b\x91\xe5\x8d\xe3\x8e\x73\x96\x6b\x8b\xe6\x94\x7e\x93\x63\x82\x50"
      "\x81\x7c\x82\x51\x81\x7c\x82\x52");
  put(record, 86, "\x94\x7e\x93\x63\x83\x72\x83\x8b\x82\x54\x8a\x4b");  // 梅田ビル５階
  put(record, 126, "06-1234-5678");
  put(record, 182, "931127");
  put(record, 230, "yamada@example.jp");
  put(record, 286, "\x89\x63\x8b\xc6\x95\x94");  // 営業部
  put(record, 274, "manager");
  // Exactly 12 bytes, so the range is full and has no 0 to end the text.
  put(record, 416, "090123456789");

  const std::string line = to_line(record);
  EXPECT_EQ(line, quon_line({
                      {0, "A"},
                      {2, "01"},
                      {3, "\x8e\x52\x93\x63\x91\xbe\x98\x59"},
                      {4, "\x83\x84\x83\x7d\x83\x5f\x83\x5e\x83\x8d\x83\x45"},
                      {5, "\x8a\x94\x8e\xae\x89\xef\x8e\xd0\x83\x8b\x83\x59\x83\x5f"},
                      {6, "'93/11/27"},
                      {7, "530001"},
                      {8,
                       "\x91\xe5\x8d\xe3\x95\x7b\x91\xe5\x8d\xe3\x8e\x73\x96\x6b\x8b\xe6"
                       "\x94\x7e\x93\x63\x82\x50\x81\x7c\x82\x51\x81\x7c\x82\x52"},
                      {9, "\x94\x7e\x93\x63\x83\x72\x83\x8b\x82\x54\x8a\x4b"},
                      {10, "06-1234-5678"},
                      {12, "yamada@example.jp"},
                      {16, "\x89\x63\x8b\xc6\x95\x94"},
                      {17, "manager"},
                      {18, "090123456789"},
                  }));

  VelmRecord back;
  // The line read back is the one just written, so it ends in LF alone, without a CR.
  ASSERT_EQ(to_record(line, back), RESULT_OK);
  EXPECT_EQ(bytes_at(back, 0, 768), bytes_at(record, 0, 768));
}

TEST_F(FieldMapRoundTrip, QuonContactLosesParenthesesAndEraOnTheWayBack) {
  const std::string name = "\x97\xe9\x96\xd8\x89\xd4\x8e\x71";                  // 鈴木花子
  const std::string kana = "\x83\x58\x83\x59\x83\x4c\x83\x6e\x83\x69\x83\x52";  // スズキハナコ
  // 東京都千代田区丸の内２－１
  const std::string address =
      "\x93\x8c\x8b\x9e\x93\x73\x90\xe7\x91\xe3\x93\x63\x8b\xe6\x8a\xdb\x82\xcc\x93\xe0\x82\x51"
      "\x81\x7c\x82\x50";
  std::string line = quon_line({
      {0, "B"},
      {3, name},
      {4, kana},
      {6, "H5/1/9"},
      {7, "100005"},
      {8, address},
      {10, "(03)3210-0001"},
      {18, "(06)6345-1234"},
      {19, "090-1234-5678"},
  });
  // The CR goes in before the final LF, since quon_line ends its lines with LF only.
  line.insert(line.size() - 1, "\r");  // as read from the file

  VelmRecord record;
  ASSERT_EQ(to_record(line, record), RESULT_OK);
  EXPECT_EQ(record.bytes[598], 'B');
  EXPECT_EQ(record.bytes[599], 0);
  EXPECT_EQ(bytes_at(record, 0, 20), name + std::string(12, '\0'));
  // 13 bytes in the line become 12, as the opening parenthesis goes and the closing one turns into
  // a hyphen, so the number just fits.
  EXPECT_EQ(bytes_at(record, 126, 12), "03-3210-0001");
  // H5 is the fifth year of the Heisei era, 1993, and the month and day are padded to two digits.
  EXPECT_EQ(bytes_at(record, 182, 6), "930109");
  EXPECT_EQ(bytes_at(record, 416, 12), "06-6345-1234");
  // This number has no parentheses to lose, so its 13 bytes are cut to 12 and the last digit is
  // gone.
  EXPECT_EQ(bytes_at(record, 440, 12), "090-1234-567");

  // The line now shows what the record kept: the year in its two-digit form with a leading
  // apostrophe, hyphens for parentheses, and the shortened last number. Writing it out again
  // cannot bring the first forms back.
  EXPECT_EQ(to_line(record), quon_line({
                                 {0, "B"},
                                 {3, name},
                                 {4, kana},
                                 {6, "'93/01/09"},
                                 {7, "100005"},
                                 {8, address},
                                 {10, "03-3210-0001"},
                                 {18, "06-6345-1234"},
                                 {19, "090-1234-567"},
                             }));
}

}  // namespace
}  // namespace ruzuda

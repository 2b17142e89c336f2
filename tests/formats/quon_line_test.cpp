/*
 * Checks the writer and the reader of a QUON line byte by byte, first each alone and then the
 * writer's line fed back to the reader. Field contents are given as small maps from field number
 * to text, from which zero-filled fields are built. Writer tests compare the line with one put
 * together by hand; reader tests parse each line of a table twice, once against a guard page and
 * once with a NUL and junk after it, and compare whole fields. Several tests fill the result with
 * non-zero bytes first, so that a byte the code under test failed to set shows up. The round trips
 * allow one loss only: a lead byte without its partner, with what follows it.
 */
#include "formats/quon_line.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>

#include "gtest/gtest.h"

namespace ruzuda {
namespace {

using namespace std::string_literals;

// Field contents by field number; every field not named is empty.
using FieldTexts = std::map<std::size_t, std::string>;

// Starts from zeroed fields, so a text shorter than its field is followed by zeros and one that
// fills it has no terminator. The copy does not check widths: a text must fit its field, or it
// runs on past it.
QuonFields make_fields(const FieldTexts& texts) {
  QuonFields fields{};
  for (const auto& [k, text] : texts) {
    std::memcpy(fields.field(k), text.data(), text.size());
  }
  return fields;
}

// The line with the given bytes standing between the commas of those fields.
std::string line_with(const FieldTexts& written) {
  // The texts go in as they are, so the caller supplies the quotes. There are always 52 commas,
  // however many fields are named: field 0 as "A" in quotes gives those three bytes, 52 commas and
  // the LF.
  std::string line;
  for (std::size_t k = 0; k < 52; ++k) {
    const auto it = written.find(k);
    if (it != written.end()) line += it->second;
    line += ',';
  }
  return line + "\n";
}

// Nothing is escaped or doubled, because the format leaves quotes inside a content as they are.
std::string in_quotes(std::string_view content) {
  return "\"" + std::string(content) + "\"";
}

std::string written_line(const QuonFields& fields) {
  LineBuffer line;
  std::memset(line.bytes, 0x7F, sizeof line.bytes);  // no cleared buffer to lean on
  write_quon_line(fields, line);
  // The byte was 0x7F before the call, so a 0 here was put there by the writer. The length does
  // not count it.
  EXPECT_EQ(line.bytes[line.length], '\0');
  return std::string(line.bytes, line.length);
}

// Each field's content as the reader leaves it: its bytes up to the first 0.
std::string content_of(const QuonFields& fields, std::size_t k) {
  // A field that fills its width holds no 0, so the search has to stop at the width or it would
  // run into the bytes after the field.
  const char* start = reinterpret_cast<const char*>(fields.field(k));
  return std::string(start, strnlen(start, QUON_WIDTHS[k]));
}

// Compares every byte of the area, so that bytes past a field's content count.
void expect_fields(const QuonFields& actual, const FieldTexts& expected) {
  // A field not named in expected must be all zeros. With fields filled with 0x55 before the
  // parse, this proves that the reader clears what it does not fill, after an error too.
  const QuonFields wanted = make_fields(expected);
  for (std::size_t k = 0; k < kQuonFieldCount; ++k) {
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(actual.field(k)), QUON_WIDTHS[k]),
              std::string_view(reinterpret_cast<const char*>(wanted.field(k)), QUON_WIDTHS[k]))
        << "field " << k;
  }
}

// Bytes placed right before an inaccessible page: a read past their end faults.
class GuardedBytes {
 public:
  // Rounds the size up to whole pages and adds one for the guard. With pages of 4096 bytes, 10
  // bytes take 2 pages and start at offset 4086, so that the last one ends at 4095. No bytes at
  // all take the guard page alone, and data() then points at its start, where even the first read
  // faults.
  explicit GuardedBytes(std::string_view bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    pages_ = (bytes.size() + page - 1) / page + 1;
    length_ = pages_ * page;
    void* map = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(map, MAP_FAILED);
    base_ = static_cast<char*>(map);
    // Only the last page loses its access; the bytes are copied into the pages before it.
    EXPECT_EQ(mprotect(base_ + length_ - page, page, PROT_NONE), 0);
    data_ = base_ + length_ - page - bytes.size();
    std::memcpy(data_, bytes.data(), bytes.size());
  }
  ~GuardedBytes() { munmap(base_, length_); }
  // The object owns its mapping, and a copy would unmap the same pages a second time.
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  // No NUL follows the bytes, so a caller has to pass the length along.
  const char* data() const { return data_; }

 private:
  // Counts the guard page too.
  std::size_t pages_ = 0;
  std::size_t length_ = 0;
  char* base_ = nullptr;
  char* data_ = nullptr;
};

// ---------------------------------------------------------------- writer

struct WriterCase {
  // Also the last part of the test's name, through the lambda at the end of the instantiation, so
  // it must be unique in its table and made of characters googletest accepts in a name.
  const char* name;
  FieldTexts fields;   // contents stored in the fields
  FieldTexts written;  // what stands between the commas on the line
};

// googletest finds this by argument-dependent lookup and shows the case's name in its messages in
// place of a dump of the object.
void PrintTo(const WriterCase& c, std::ostream* os) {
  *os << c.name;
}

// The tests made from the table run under the suite name Cases/QuonWriter, so the plain tests
// named QuonWriter further down stand beside them and do not use this fixture.
class QuonWriter : public testing::TestWithParam<WriterCase> {};

TEST_P(QuonWriter, WritesTheExactLine) {
  const WriterCase& c = GetParam();
  EXPECT_EQ(written_line(make_fields(c.fields)), line_with(c.written));
}

// Sized to the fields they go in: field 3 is 32 bytes wide, so 31 bytes leave its last place for a
// lead byte and 32 fill it, and 40 fill field 22.
const std::string k31a(31, 'a');
const std::string k32b(32, 'b');
const std::string k40c(40, 'c');

// Whether quotes are written depends on the field's first byte, not on what is left to write: an
// empty field puts nothing between its commas, while a lone lead byte is dropped and still leaves
// two quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuonWriter,
    testing::Values(
        WriterCase{"AllEmpty", {}, {}},
        WriterCase{"WidthFilled",
                   {{0, "AB"}, {3, k32b}, {22, k40c}},
                   {{0, in_quotes("AB")}, {3, in_quotes(k32b)}, {22, in_quotes(k40c)}}},
        // The bytes after the first 0 are not content.
        WriterCase{"ContentEndsAtZero", {{3, "ab\0cd"s}}, {{3, in_quotes("ab")}}},
        // The next field's first byte must not be taken as the trail byte.
        WriterCase{"LeadByteInLastPosition",
                   {{2, "A\x82"}, {3, "\x40x"}},
                   {{2, in_quotes("A")}, {3, in_quotes("\x40x")}}},
        WriterCase{
            "LeadByteInLastPositionOfWideField", {{3, k31a + "\x88"}}, {{3, in_quotes(k31a)}}},
        WriterCase{"LeadByteFollowedByZeroDroppedWithWhatFollows",
                   {{8, "ab\xE0\0cd"s}},
                   {{8, in_quotes("ab")}}},
        // Only the lead byte was there: the field shows as two quotes.
        WriterCase{"LoneLeadByteGivesTwoQuotes", {{0, "\x9F"}}, {{0, in_quotes("")}}},
        WriterCase{"DoubleByteInLastTwoPositions",
                   {{2, "\x82\xA0"}, {3, std::string(30, 'a') + "\xFC\x40"}},
                   {{2, in_quotes("\x82\xA0")}, {3, in_quotes(std::string(30, 'a') + "\xFC\x40")}}},
        // A trail byte is never taken for a lead byte, even when it could be one.
        WriterCase{"TrailByteInLeadRangeKeptWithItsLead",
                   {{3,
                     "\x81\x81"
                     "a"}},
                   {{3, in_quotes("\x81\x81"
                                  "a")}}},
        // 0x80 and the half-width katakana 0xA0..0xDF are single bytes.
        WriterCase{"SingleBytesAboveAsciiKept",
                   {{0, "A\x80"}, {1, "A\xDF"}, {2, "A\xA1"}},
                   {{0, in_quotes("A\x80")}, {1, in_quotes("A\xDF")}, {2, in_quotes("A\xA1")}}},
        WriterCase{
            "CommasAndQuotesUnchanged", {{8, "a,\"b\"\",c"}}, {{8, in_quotes("a,\"b\"\",c")}}}),
    [](const testing::TestParamInfo<WriterCase>& info) { return std::string(info.param.name); });

// The writer ends its line with an LF alone; the reader's cases take CR LF as well.
TEST(QuonWriter, AllEmptyIsFiftyTwoCommasAndLineFeed) {
  EXPECT_EQ(written_line(QuonFields{}), std::string(52, ',') + "\n");
}

TEST(QuonWriter, LongestLineFitsWithItsNul) {
  QuonFields fields;
  std::memset(fields.area, 'x', sizeof fields.area);
  LineBuffer line;
  std::memset(line.bytes, 0x7F, sizeof line.bytes);
  write_quon_line(fields, line);
  // 52 commas, the LF and two quotes for each of 23 fields make 99 bytes; the other 585 are the
  // contents of the filled fields.
  EXPECT_EQ(line.length, 684u);
  EXPECT_EQ(line.bytes[683], '\n');
  EXPECT_EQ(line.bytes[684], '\0');
  // Still the fill byte: the writer touches nothing past its NUL.
  EXPECT_EQ(line.bytes[685], 0x7F);
}

TEST(QuonWriter, ShorterLineAfterLongerLeavesNothingBehind) {
  QuonFields full;
  std::memset(full.area, 'x', sizeof full.area);
  LineBuffer line;
  write_quon_line(full, line);
  write_quon_line(make_fields({{3, "abc"}}), line);
  // Built up to the first NUL, so an x left from the longer line would show here if the writer did
  // not end the shorter one itself.
  EXPECT_EQ(std::string(line.bytes), line_with({{3, in_quotes("abc")}}));
  EXPECT_EQ(line.length, std::strlen(line.bytes));
}

// ---------------------------------------------------------------- reader

struct ReaderCase {
  const char* name;
  std::string line;
  ResultCode code;
  // Checked after an error as well: the fields before the refused one keep their contents, and the
  // refused one and those after it are empty.
  FieldTexts fields;  // contents expected in the fields afterwards
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
  *os << c.name;
}

class QuonReader : public testing::TestWithParam<ReaderCase> {};

// The line given as a buffer of exactly its size, nothing readable after it.
TEST_P(QuonReader, ReadsExactSizeBuffer) {
  const ReaderCase& c = GetParam();
  GuardedBytes bytes(c.line);
  QuonFields fields;
  std::memset(fields.area, 0x55, sizeof fields.area);
  EXPECT_EQ(parse_quon_line(bytes.data(), c.line.size(), fields), c.code);
  expect_fields(fields, c.fields);
}

// The same line ended by a NUL in a larger buffer: what follows the NUL is
// never looked at.
TEST_P(QuonReader, ReadsNulTerminatedLine) {
  const ReaderCase& c = GetParam();
  // The junk is made of well-formed fields, so a reader that stepped over the NUL would fill
  // fields that the case expects empty. The code expected is the same as for the exact buffer: a
  // NUL and the end of the buffer count alike.
  const std::string buffer = c.line + '\0' + "\"junk\",\"junk\",\"junk\"," + std::string(700, 'z');
  QuonFields fields;
  std::memset(fields.area, 0x55, sizeof fields.area);
  EXPECT_EQ(parse_quon_line(buffer.data(), buffer.size(), fields), c.code);
  expect_fields(fields, c.fields);
}

const std::string k52Commas(52, ',');
// Field k holds its own number, so a field read into the wrong place is noticed. The text ends
// with the comma of field 22, the last one whose content is kept.
const std::string k23Fields = [] {
  std::string s;
  for (int k = 0; k < 23; ++k) s += "\"" + std::to_string(k) + "\",";
  return s;
}();
const FieldTexts kNumbered = [] {
  FieldTexts f;
  for (std::size_t k = 0; k < 23; ++k) f[k] = std::to_string(k);
  return f;
}();

// A quote closes a field only when a comma follows it, directly or after spaces. In "ab"",", the
// quote after b is followed by another quote, so both are content and so is the comma next to
// them; the last quote has its comma and closes, leaving ab"", as the content. Field 22 is still
// held to this rule, while after its comma any bytes pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuonReader,
    testing::Values(
        ReaderCase{"EmptyBuffer", "", RESULT_OK, {}},
        ReaderCase{"BlankLine", "\r\n", RESULT_OK, {}},
        ReaderCase{"FiftyTwoCommas", k52Commas + "\r\n", RESULT_OK, {}},
        ReaderCase{"TwentyThreeFields", k23Fields + std::string(29, ',') + "\r\n", RESULT_OK,
                   kNumbered},
        ReaderCase{"EndsAfterFieldNine",
                   "\"A\",,\"z\",\"Name\",,,,,,\"nine\",\r\n",
                   RESULT_OK,
                   {{0, "A"}, {2, "z"}, {3, "Name"}, {9, "nine"}}},
        ReaderCase{"EndsWithoutLineEnd", ",,,\"abc\",", RESULT_OK, {{3, "abc"}}},
        // CR and LF each stand for one empty field.
        ReaderCase{"CrAndLfAreEmptyFields", "\"A\",\r\n\"B\",", RESULT_OK, {{0, "A"}, {3, "B"}}},
        ReaderCase{"NulEndsTheLine", "\"A\",\0\"B\","s, RESULT_OK, {{0, "A"}}},
        ReaderCase{"CommaInsideQuotes", ",,,\"a,b\",", RESULT_OK, {{3, "a,b"}}},
        ReaderCase{"QuoteInsideContent", ",,,\"ab\"cd\",", RESULT_OK, {{3, "ab\"cd"}}},
        ReaderCase{"AdjacentQuotesStayTwoBytes", ",,,\"a\"\"b\",", RESULT_OK, {{3, "a\"\"b"}}},
        // The quote after a candidate closing quote is content, so the comma
        // after it does not end the field.
        ReaderCase{
            "TwoQuotesAndCommaDoNotEndField", ",,,\"ab\"\",\",", RESULT_OK, {{3, "ab\"\","}}},
        ReaderCase{"QuoteSpaceThenContent", ",,,\"a\" b\",", RESULT_OK, {{3, "a\" b"}}},
        ReaderCase{"EmptyQuotes", ",,,\"\",\"x\",", RESULT_OK, {{4, "x"}}},
        ReaderCase{"SpacesBeforeComma", ",,,\"abc\"  ,\"x\",", RESULT_OK, {{3, "abc"}, {4, "x"}}},
        ReaderCase{"ContentCutToWidth",
                   "\"ABC\",\"x\",,\"" + std::string(40, 'n') + "\",\"y\",",
                   RESULT_OK,
                   {{0, "AB"}, {1, "x"}, {3, std::string(32, 'n')}, {4, "y"}}},
        // A trail byte that looks like a quote or a comma belongs to its pair.
        ReaderCase{"TrailByteQuoteIsContent", ",,,\"\x82\"x\",", RESULT_OK, {{3, "\x82\"x"}}},
        ReaderCase{"LeadByteAfterQuoteReturnsToContent",
                   ",,,\"a\"\x82\xA0\",",
                   RESULT_OK,
                   {{3, "a\"\x82\xA0"}}},
        ReaderCase{"MoreThanFiftyTwoFields", k23Fields + std::string(40, ',') + "\"extra\",\r\n",
                   RESULT_OK, kNumbered},
        ReaderCase{"AnyBytesAfterFieldTwentyTwo", k23Fields + "x \"\x82", RESULT_OK, kNumbered},
        ReaderCase{"StartsWithSpace", "\"A\",,, \"b\",", RESULT_QUON_DATA_ERROR, {{0, "A"}}},
        ReaderCase{"StartsWithLetter", "\"A\",,,b,", RESULT_QUON_DATA_ERROR, {{0, "A"}}},
        ReaderCase{"StartsWithDigit", "\"A\",,,1,", RESULT_QUON_DATA_ERROR, {{0, "A"}}},
        ReaderCase{"StartsWithHighByte", "\"A\",,,\x80,", RESULT_QUON_DATA_ERROR, {{0, "A"}}},
        ReaderCase{"StartsWithLeadByte", "\"A\",,,\x82\xA0,", RESULT_QUON_DATA_ERROR, {{0, "A"}}},
        ReaderCase{
            "LastQuotedFieldWithoutComma", "\"A\",\"B\"\r\n", RESULT_QUON_DATA_ERROR, {{0, "A"}}},
        ReaderCase{"QuotedFieldAtEnd", "\"A\",\"B\"", RESULT_QUON_DATA_ERROR, {{0, "A"}}},
        ReaderCase{"LoneQuoteAtEnd", "\"", RESULT_QUON_DATA_ERROR, {}},
        ReaderCase{"NulInsideQuotes", "\"A\0\","s, RESULT_QUON_DATA_ERROR, {}},
        ReaderCase{"LeadByteFollowedByEnd", ",,,\"\x82", RESULT_QUON_DATA_ERROR, {}},
        ReaderCase{"LeadByteFollowedByNul", ",,,\"\x82\0\","s, RESULT_QUON_DATA_ERROR, {}},
        ReaderCase{"FieldTwentyTwoStillChecked",
                   std::string(22, ',') + "\"x\"\r\n",
                   RESULT_QUON_DATA_ERROR,
                   {}}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

TEST(QuotedLength, GivesLengthAndPositionAfterComma) {
  const std::string line = "x\"ab\"  ,rest";
  // Neither result is 99, so both must have been set by the call.
  std::size_t length = 99, next = 99;
  // The scan starts at the opening quote, at index 1. The closing one is at 4, two spaces follow,
  // and the comma is at 7, so next is 8, the r of rest.
  ASSERT_TRUE(scan_quoted(reinterpret_cast<const unsigned char*>(line.data()), line.size(), 1,
                          length, next));
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(next, 8u);
}

TEST(QuotedLength, FailsAtTheEndOfAnExactSizeBuffer) {
  // Three ways to run out: spaces after the closing quote but no comma, no closing quote, and a
  // lead byte whose partner would lie in the guard page.
  for (const std::string line : {"\"ab\"  ", "\"ab", "\"\x82"}) {
    GuardedBytes bytes(line);
    std::size_t length = 0, next = 0;
    EXPECT_FALSE(scan_quoted(reinterpret_cast<const unsigned char*>(bytes.data()), line.size(), 0,
                             length, next))
        << line;
  }
}

// Why a line is refused, as its note tells it: the field and what is wrong.
TEST(QuonLineFault, TellsTheFieldAndWhatIsWrongWithIt) {
  struct Case {
    const char* label;
    std::string line;
    QuonLineFault::Kind kind;
    std::size_t field;
    // The byte found where a quote, a comma or a line end should be; it stays 0 for the other
    // kinds.
    unsigned char byte = 0;
  };
  // Fields count from 0. A quote with only spaces between it and the line's end has closed the
  // field, which then lacks its comma; with text after it, as in "a"b, it was content and the
  // field was never closed. The same holds for a quote taken as the second byte of a pair.
  const Case cases[] = {
      {"a line that reads", std::string(52, ',') + "\r\n", QuonLineFault::kNone, 0},
      {"a field without quotes", ",,Ito,\r\n", QuonLineFault::kBadFirstByte, 2, 'I'},
      {"a space before the quote", ", \"a\",\r\n", QuonLineFault::kBadFirstByte, 1, ' '},
      {"no quote closes the field", ",,,\"abc\r\n", QuonLineFault::kNoClosingQuote, 3},
      {"the last field closed at CR LF", ",\"a\",\"b\"\r\n", QuonLineFault::kEndsWithoutComma, 2},
      {"closed at LF", "\"a\"\n", QuonLineFault::kEndsWithoutComma, 0},
      {"closed at the input's end", ",\"a\"", QuonLineFault::kEndsWithoutComma, 1},
      {"closed, then spaces and CR LF", ",\"a\"  \r\n", QuonLineFault::kEndsWithoutComma, 1},
      {"closed at a NUL", ",\"a\"\0,\r\n"s, QuonLineFault::kEndsWithoutComma, 1},
      {"an empty field of two quotes at the end", "\"\"\r\n", QuonLineFault::kEndsWithoutComma, 0},
      {"a quote that a lead byte takes", ",\"\x82\"\r\n", QuonLineFault::kNoClosingQuote, 1},
      {"a kanji before the quote", ",\"\x8A\xBF\"\r\n", QuonLineFault::kEndsWithoutComma, 1},
      {"a quote alone at the end", "\"\r\n", QuonLineFault::kNoClosingQuote, 0},
      {"text after the last quote", ",\"a\"b\r\n", QuonLineFault::kNoClosingQuote, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const QuonLineFault fault = find_quon_line_fault(c.line.data(), c.line.size());
    EXPECT_EQ(fault.kind, c.kind);
    // For a line that reads, the field and the byte are not compared.
    if (c.kind == QuonLineFault::kNone) continue;
    EXPECT_EQ(fault.field, c.field);
    EXPECT_EQ(fault.byte, c.byte);
  }
}

// A megabyte line: only the first 23 fields are looked at, the rest ignored.
TEST(QuonReader, VeryLongLineReadsItsFirstFields) {
  std::string line = k23Fields + std::string(1 << 20, ',') + "\r\n";
  QuonFields fields;
  EXPECT_EQ(parse_quon_line(line.data(), line.size(), fields), RESULT_OK);
  expect_fields(fields, kNumbered);

  // A quoted field that runs on for a megabyte is cut to its width.
  line = ",,,\"" + std::string(1 << 20, 'q') + "\",\"next\",";
  // The same fields are used again, so the numbers of the first parse must be gone. The cut limits
  // only what is kept: the scan still goes on to the real closing quote, or field 4 would not read
  // as next.
  EXPECT_EQ(parse_quon_line(line.data(), line.size(), fields), RESULT_OK);
  expect_fields(fields, {{3, std::string(32, 'q')}, {4, "next"}});
}

// ---------------------------------------------------------------- round trip

TEST(QuonRoundTrip, FixedFieldsReadBackUnchanged) {
  // The CR and LF inside field 9 come back because the parser is handed the whole line in memory,
  // where they are content between quotes. A line cut at its first LF would lose the rest of that
  // field.
  const FieldTexts cases[] = {
      {},
      {{0, "\x82\xA0"}, {3, k32b}, {6, "'99/12/31"}, {10, "03-1234-5678"}, {22, k40c}},
      {{1, ", "}, {8, "a , b,,c"}, {9, "\r\n\r"}, {12, " lead space"}, {21, "\x81\x40\x81\x40"}},
      {{2, "\xB1\xB2"}, {5, "\x8E\x52\x93\x63 \x91\xBE\x98\x59"}},  // "山田 太郎"
  };
  for (const FieldTexts& texts : cases) {
    const QuonFields written = make_fields(texts);
    LineBuffer line;
    write_quon_line(written, line);
    QuonFields read;
    ASSERT_EQ(parse_quon_line(line.bytes, line.length, read), RESULT_OK) << line.bytes;
    expect_fields(read, texts);
  }
}

TEST(QuonRoundTrip, DroppedLeadByteIsTheOnlyLoss) {
  // A lead byte in the last place of a narrow and of a wide field, and one before a 0. Each loses
  // that byte and nothing before it, and the neighbouring fields stay whole.
  const QuonFields written = make_fields({{2, "A\x82"}, {3, k31a + "\xE0"}, {4, "b\x82\0c"s}});
  LineBuffer line;
  write_quon_line(written, line);
  QuonFields read;
  ASSERT_EQ(parse_quon_line(line.bytes, line.length, read), RESULT_OK);
  expect_fields(read, {{2, "A"}, {3, k31a}, {4, "b"}});
}

// Random fields of whole characters, free of double quotes and 0 bytes.
TEST(QuonRoundTrip, RandomFieldsReadBackUnchanged) {
  // The seed is fixed and the numbers are reduced with %, not by a library distribution, so the
  // same texts come up with every standard library and a failing round can be repeated.
  std::mt19937 random(20240601);
  // Holds no lead byte, which would take the next byte as its partner, and no double quote, which
  // could close the field early before a comma.
  const std::string singles = " ,\r\n'/-()abcXYZ019\x7F\x80\xA0\xB1\xDF\xFD\xFE\xFF";
  for (int round = 0; round < 500; ++round) {
    FieldTexts texts;
    for (std::size_t k = 0; k < kQuonFieldCount; ++k) {
      // From 0 to the full width, both included, so empty and filled fields come up.
      const std::size_t target = random() % (QUON_WIDTHS[k] + 1);
      std::string text;
      while (text.size() < target) {
        // A pair needs two free bytes. It may overshoot the target by one but never the width:
        // with one place left in the field, only a single byte can go in.
        if (random() % 3 == 0 && text.size() + 2 <= QUON_WIDTHS[k]) {
          // Lead bytes run from 0x81 to 0x9F or from 0xE0 to 0xFC.
          const unsigned lead = random() % 2 ? 0x81 + random() % 31 : 0xE0 + random() % 29;
          // From 0x40 to 0xFC, with 0x7F moved to 0x80, so a trail byte is never a quote, a comma,
          // a space or a 0.
          unsigned trail = 0x40 + random() % 189;
          if (trail == 0x7F) trail = 0x80;
          text += static_cast<char>(lead);
          text += static_cast<char>(trail);
        } else {
          text += singles[random() % singles.size()];
        }
      }
      if (!text.empty()) texts[k] = text;
    }
    const QuonFields written = make_fields(texts);
    LineBuffer line;
    write_quon_line(written, line);
    QuonFields read;
    ASSERT_EQ(parse_quon_line(line.bytes, line.length, read), RESULT_OK) << line.bytes;
    for (std::size_t k = 0; k < kQuonFieldCount; ++k) {
      // Comparing up to the first 0 covers the whole content, since the texts hold no 0.
      ASSERT_EQ(content_of(read, k), content_of(written, k)) << "round " << round << " field " << k;
    }
  }
}

}  // namespace
}  // namespace ruzuda

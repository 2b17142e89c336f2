// What the field map notes as lost while it converts a line: a field longer
// than its VELM range, with the bytes the range keeps, and a date in no form
// the record takes. A table of lines, each with the loss it must give.
#include <cstring>
#include <string>
#include <vector>

#include "convert/dates.h"
#include "convert/field_map.h"
#include "gtest/gtest.h"

namespace ruzuda {
namespace {

const std::string kKanji = "\x8A\xBF";

// A line with fields[k] quoted in field k, the rest empty.
std::string line_of(const std::vector<std::pair<std::size_t, std::string>>& fields) {
  std::vector<std::string> texts(kQuonFieldCount);
  for (const auto& [k, text] : fields) texts[k] = text;
  std::string line;
  for (const std::string& text : texts) line += (text.empty() ? "" : "\"" + text + "\"") + ",";
  return line + std::string(kQuonTrailingEmptyFields, ',') + "\r\n";
}

struct CutCase {
  const char* label;
  std::string line;
  bool cut;
  std::size_t field = 0;  // counted from 0
  std::uint32_t bytes = 0;
  std::uint32_t kept = 0;
};

TEST(FieldLosses, AFieldLongerThanItsRangeIsNotedWithWhatItKeeps) {
  const std::string a18(18, 'a');
  const CutCase cases[] = {
      {"a name that fills its range", line_of({{3, std::string(20, 'a')}}), false},
      {"a name a byte too long", line_of({{3, std::string(21, 'a')}}), true, 3, 21, 20},
      {"a kanji cut in half at the range's end", line_of({{3, a18 + "a" + kKanji}}), true, 3, 21,
       19},
      {"a kanji that ends at the range's end", line_of({{3, a18 + kKanji}}), false},
      {"an untrimmed range keeps the half kanji", line_of({{8, std::string(39, 'a') + kKanji}}),
       true, 8, 41, 40},
      {"the whole 32 bytes of field 16 go to the record", line_of({{16, std::string(32, 'p')}}),
       false},
      {"a field cut by its QUON width", line_of({{16, std::string(33, 'p')}}), true, 16, 33, 32},
      {"a telephone text that converts into 12 bytes", line_of({{10, "(03)1234-5678"}}), false},
      {"a telephone text of 13 bytes once converted", line_of({{18, "(03)1234-56789"}}), true, 18,
       14, 12},
      {"a telephone text with bytes after its 12", line_of({{19, "012345678901,2"}}), true, 19, 14,
       12},
      {"a mark of three bytes is the mark's own rule", line_of({{0, "ABC"}}), false},
      {"a field that maps nowhere", line_of({{11, std::string(40, 'z')}}), false},
      {"the first field along the line is named",
       line_of({{3, std::string(25, 'a')}, {8, std::string(45, 'b')}}), true, 3, 25, 20},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.label);
    VelmRecord record{};
    UnitLosses losses;
    losses.kinds = 0xFF;
    ASSERT_EQ(quon_fields_to_velm(c.line.data(), c.line.size(), MARK_AS_IS, CommentTable{}, record,
                                  losses),
              RESULT_OK);
    EXPECT_EQ(losses.has(kLossFieldCut), c.cut);
    EXPECT_FALSE(losses.has(kLossFieldUnreadable));
    if (!c.cut) continue;
    const LossPlace& place = losses.first[kLossFieldCut];
    EXPECT_EQ(place.field, c.field);
    EXPECT_EQ(place.bytes, c.bytes);
    EXPECT_EQ(place.kept, c.kept);
  }
}

TEST(FieldLosses, ADateInNoFormTheRecordTakesIsNotedAsItWas) {
  struct Case {
    std::string date;
    bool copied;
  };
  const Case cases[] = {
      {"H5/1/9", false},  {"'93/11/27", false}, {"H5/1/9x", false}, {"19931127", false},
      {"931127", false},  {"", false},          {"R1/5/1", true},   {"9311270", true},
      {"20231127", true}, {"H123/1/1", true},   {"H5.1.9", true},   {"2019/05/01", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    const std::string line = line_of({{kQuonDateField, c.date}});
    VelmRecord record{};
    UnitLosses losses;
    ASSERT_EQ(
        quon_fields_to_velm(line.data(), line.size(), MARK_AS_IS, CommentTable{}, record, losses),
        RESULT_OK);
    EXPECT_EQ(losses.has(kLossDateCopied), c.copied);
    // The date field is cut to its 9 bytes by the reader; a cut date is no cut field.
    EXPECT_FALSE(losses.has(kLossFieldCut));
    if (!c.copied) continue;
    const LossPlace& place = losses.first[kLossDateCopied];
    EXPECT_EQ(place.field, kQuonDateField);
    EXPECT_EQ(place.bytes, c.date.size());
    const std::string kept = c.date.substr(0, kQuonDateWidth);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(place.date), kept.size()), kept);
    // What the record holds is the first six bytes, as it always was.
    const std::string six = (c.date + std::string(6, '\0')).substr(0, 6);
    EXPECT_EQ(std::memcmp(record.bytes + kVelmDateOffset, six.data(), 6), 0);
  }
}

// Toward QUON the line of a record is checked as it is written.
TEST(FieldLosses, ARecordWhoseLineDoesNotReadBackIsNoted) {
  struct Case {
    std::size_t offset;
    std::string bytes;
    bool noted;
    std::size_t field;
    FieldReadBack why;
  };
  const Case cases[] = {
      {0, "Ito", false, 0, FieldReadBack::kSame},
      {0, "a\",b", true, 3, FieldReadBack::kEndsEarly},
      {46, "a\nb", true, 8, FieldReadBack::kLineFeed},
      {20, "ab\"", true, 4, FieldReadBack::kRunsPastEnd},
      {188, "\",", true, 2, FieldReadBack::kEndsEarly},
      {0, "a\"b\"\"c", false, 0, FieldReadBack::kSame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    VelmRecord record{};
    std::memcpy(record.bytes + c.offset, c.bytes.data(), c.bytes.size());
    QuonFields fields;
    LineBuffer line;
    UnitLosses losses;
    losses.kinds = 0xFF;
    velm_to_quon_fields(record, MARK_AS_IS, CommentTable{}, fields, line, losses);
    EXPECT_EQ(losses.has(kLossFieldUnreadable), c.noted);
    EXPECT_EQ(losses.kinds & ~(1u << kLossFieldUnreadable), 0u);
    if (!c.noted) continue;
    EXPECT_EQ(losses.first[kLossFieldUnreadable].field, c.field);
    EXPECT_EQ(losses.first[kLossFieldUnreadable].bytes, c.bytes.size());
    EXPECT_EQ(losses.first[kLossFieldUnreadable].why, c.why);
  }
}

}  // namespace
}  // namespace ruzuda

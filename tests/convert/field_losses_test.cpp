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

// One double-byte character, lead byte 0x8A and second byte 0xBF. Placed after 19 single bytes,
// its lead byte becomes the 20th and its second byte falls outside a range of 20.
const std::string kKanji = "\x8A\xBF";

// A line with fields[k] quoted in field k, the rest empty.
std::string line_of(const std::vector<std::pair<std::size_t, std::string>>& fields) {
  // Each k must be below kQuonFieldCount, since it indexes this vector directly. If a field is
  // given twice, the later text wins.
  std::vector<std::string> texts(kQuonFieldCount);
  for (const auto& [k, text] : fields) texts[k] = text;
  std::string line;
  // Texts go in exactly as given, with no doubling of quotes, so a case can put a raw quote, CR or
  // doubled quote before the reader. An empty text gives a bare comma, not a pair of quotes.
  for (const std::string& text : texts) line += (text.empty() ? "" : "\"" + text + "\"") + ",";
  return line + std::string(kQuonTrailingEmptyFields, ',') + "\r\n";
}

// A case that expects no cut leaves the last three members at 0, and the loop never compares them.
// For a telephone text, bytes is the length as it stands in the line, before conversion:
// "(03)1234-56789" counts 14, though it converts to the 13 bytes "03-1234-56789", of which 12 are
// kept.
struct CutCase {
  const char* label;
  std::string line;
  bool cut;
  std::size_t field = 0;  // counted from 0
  std::uint32_t bytes = 0;
  std::uint32_t kept = 0;
};

TEST(FieldLosses, AFieldLongerThanItsRangeIsNotedWithWhatItKeeps) {
  // With one more letter and the kanji this makes 21 bytes. The range would end on the lead byte
  // at position 20, which is trimmed, so 19 bytes are kept and not 20. With the kanji alone it
  // makes exactly 20 and nothing is lost.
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
    // Every kind starts out as noted, so the checks for false below also prove that the conversion
    // clears what an earlier line left in the same object.
    losses.kinds = 0xFF;
    ASSERT_EQ(quon_fields_to_velm(c.line.data(), c.line.size(), MARK_AS_IS, CommentTable{}, record,
                                  losses),
              RESULT_OK);
    EXPECT_EQ(losses.has(kLossFieldCut), c.cut);
    EXPECT_FALSE(losses.has(kLossFieldUnreadable));
    // The place of a kind is compared only when that kind is noted; otherwise it has no expected
    // value here.
    if (!c.cut) continue;
    const LossPlace& place = losses.first[kLossFieldCut];
    EXPECT_EQ(place.field, c.field);
    EXPECT_EQ(place.bytes, c.bytes);
    EXPECT_EQ(place.kept, c.kept);
  }
}

TEST(FieldLosses, ADateInNoFormTheRecordTakesIsNotedAsItWas) {
  // The flag copied is true for a date that is not converted but put into the record byte for
  // byte. A date that is recognised, or empty, gives no loss.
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
    // The length noted is that of the whole text in the line, while the bytes noted stop at the
    // field's width: "2019/05/01" counts 10 and keeps "2019/05/0".
    EXPECT_EQ(place.bytes, c.date.size());
    const std::string kept = c.date.substr(0, kQuonDateWidth);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(place.date), kept.size()), kept);
    // What the record holds is the first six bytes, as it always was.
    const std::string six = (c.date + std::string(6, '\0')).substr(0, 6);
    // For "2019/05/01" the record gets "2019/0", and for "9311270" it gets "931127". The zeros
    // added above would stand in for the rest of a date shorter than six bytes.
    EXPECT_EQ(std::memcmp(record.bytes + kVelmDateOffset, six.data(), 6), 0);
  }
}

// A comment table whose entry k has the letter 'A' + k and the text "m" k.
CommentTable comment_table() {
  // Starting from zeros matters: the bytes after the two text bytes set below stay 0. Entry 3, for
  // instance, has the letter D and the text "m3".
  CommentTable table{};
  // The digit is a single character, so the texts stay readable only while the table has at most
  // ten entries.
  for (std::size_t k = 0; k < kCommentEntryCount; ++k) {
    table[k].bytes[kCommentLetterOffset] = static_cast<unsigned char>('A' + k);
    table[k].bytes[kCommentTextOffset] = 'm';
    table[k].bytes[kCommentTextOffset + 1] = static_cast<unsigned char>('0' + k);
  }
  return table;
}

TEST(FieldLosses, AMarkWrittenAsNoMarkIsNotedWithItsText) {
  // With MARK_AS_IS the text must begin with the letter of an entry: "AB" passes and "m3" is
  // dropped. With MARK_CONVERT the text is looked up as well, so "m3" passes and "zz" is dropped.
  // An empty mark loses nothing in either mode.
  struct Case {
    std::string mark;
    MarkMode mode;
    bool dropped;
  };
  const Case cases[] = {
      {"A", MARK_AS_IS, false},         {"J", MARK_AS_IS, false},   {"", MARK_AS_IS, false},
      {"K", MARK_AS_IS, true},          {"a", MARK_AS_IS, true},    {"\x89\xEF", MARK_AS_IS, true},
      {"m3", MARK_AS_IS, true},         {"AB", MARK_AS_IS, false},  {"m3", MARK_CONVERT, false},
      {"m", MARK_CONVERT, false},       {"A", MARK_CONVERT, false}, {"zz", MARK_CONVERT, true},
      {"\x89\xEF", MARK_CONVERT, true}, {"", MARK_CONVERT, false},  {"m0x", MARK_CONVERT, false},
  };
  const CommentTable table = comment_table();
  for (const Case& c : cases) {
    // PrintToString keeps the trace readable for marks whose bytes are not ASCII.
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.mark) << ", mode " << int{c.mode});
    const std::string line = line_of({{kQuonMarkField, c.mark}});
    VelmRecord record{};
    UnitLosses losses;
    ASSERT_EQ(quon_fields_to_velm(line.data(), line.size(), c.mode, table, record, losses),
              RESULT_OK);
    EXPECT_EQ(losses.has(kLossMarkDropped), c.dropped);
    // No mark is noted as dropped where the record keeps one.
    if (record.bytes[kVelmMarkOffset] != 0) {
      EXPECT_FALSE(c.dropped);
    }
    if (!c.dropped) continue;
    const LossPlace& place = losses.first[kLossMarkDropped];
    EXPECT_EQ(place.field, kQuonMarkField);
    // The mark is compared over its own length, which works because the dropped marks in the table
    // have at most two bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(place.mark), c.mark.size()), c.mark);
    // The note must also tell whether the comment table was searched, since the same text can be
    // dropped for a different reason in each mode.
    EXPECT_EQ(place.mark_looked_up, c.mode == MARK_CONVERT);
  }
}

// What a line holds besides the fields the record takes, whichever reading
// takes the line: the plain one over bits of it, where it can, or the full
// scan.
TEST(FieldLosses, WhatTheRecordHasNoPlaceForIsNoted) {
  const std::string tail = std::string(kQuonTrailingEmptyFields, ',') + "\r\n";
  // The kinds of a case are the full set expected among the four masks below, so a case with 0
  // also asserts that none of them is noted.
  struct Case {
    const char* label;
    std::string line;
    std::uint8_t kinds;     // bit k for LossKind k
    std::size_t field = 0;  // of the first, counted from 0
    std::uint32_t contacts = 1;
  };
  // Each mask is the bit of one kind, so that a case can state its expected set as a single
  // number.
  constexpr std::uint8_t kIgnored = 1u << kLossFieldIgnored;
  constexpr std::uint8_t kJoined = 1u << kLossContactsJoined;
  constexpr std::uint8_t kBlank = 1u << kLossBlankLine;
  constexpr std::uint8_t kDoubled = 1u << kLossDoubledQuotes;
  const std::string contact = line_of({{3, "Ito"}});
  // Such contacts put one after another hold no LF between them, so they reach the reader as one
  // line. Only the first fills the record, and the note counts all three.
  const std::string mac_contact = contact.substr(0, contact.size() - 1);  // CR alone at its end
  // Several cases fix which loss wins. Fields 1, 11 and 22 together name field 1, the first along
  // the line, although it is given last. Doubled quotes in field 11 count only as an ignored
  // field, because that field maps nowhere. Text in field 22 of a contact after a lone CR counts
  // only as a joined contact. A line of 52 commas is not blank, but a line of CR and LF bytes
  // alone is.
  const Case cases[] = {
      {"a line as the writer writes it", contact, 0},
      {"fields 1, 11 and 22", line_of({{11, "x"}, {22, "y"}, {1, "z"}}), kIgnored, 1},
      {"field 22", line_of({{22, "y"}}), kIgnored, 22},
      {"a quoted field after field 22", std::string(23, ',') + "\"w\"," + tail, kIgnored, 23},
      {"an unquoted field after field 22", std::string(40, ',') + "text\r\n", kIgnored, 40},
      {"an unclosed field after field 22", std::string(23, ',') + "\"w\r\n", kIgnored, 23},
      {"empty fields after field 22", std::string(23, ',') + "\"\",\"\" ,,\r\n", 0},
      // As a spreadsheet writes its last column: no comma after it.
      {"an empty text at the line's end", std::string(23, ',') + "\"\"\r\n", 0},
      {"a text at the line's end", std::string(24, ',') + "\"w\" \r\n", kIgnored, 24},
      {"a line that ends at field 22", std::string(23, ',') + "\r\n", 0},
      {"a line that ends before field 22", ",,\"a\",\n", 0},
      {"a CR in a field's text", line_of({{3, "a\rb"}}), 0},
      {"three contacts ended by CR alone", mac_contact + mac_contact + mac_contact, kJoined, 0, 3},
      {"a CR alone then empty fields", ",,\r,,\r\n", kJoined, 0, 2},
      {"a CR alone, another, then a contact", contact.substr(0, 60) + "\r\r\"a\",\r\n", kJoined, 0,
       2},
      {"a contact after a CR alone holds field 22's text", mac_contact + line_of({{22, "y"}}),
       kJoined, 0, 2},
      {"a CR alone at the line's end", contact.substr(0, contact.size() - 1), 0},
      {"CR LF", "\r\n", kBlank},
      {"LF", "\n", kBlank},
      {"CR CR LF", "\r\r\n", kBlank},
      {"a line of empty fields", std::string(52, ',') + "\r\n", 0},
      {"doubled quotes in field 12", line_of({{12, "a\"\"b"}}), kDoubled, 12},
      {"doubled quotes at a field's start", line_of({{3, "\"\"b"}}), kDoubled, 3},
      {"a quote alone in a field", line_of({{3, "a\"b"}}), 0},
      {"a kanji whose second byte is no quote, then one quote", line_of({{3, "\x8A\xBF\"b"}}), 0},
      {"a field of two quotes is empty", ",,,\"\"," + tail, 0},
      {"doubled quotes in a field that maps nowhere", line_of({{11, "\"\""}}), kIgnored, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    VelmRecord record{};
    UnitLosses losses;
    ASSERT_EQ(quon_fields_to_velm(c.line.data(), c.line.size(), MARK_AS_IS, CommentTable{}, record,
                                  losses),
              RESULT_OK);
    // The mask leaves out the other kinds, which have their own tests above.
    EXPECT_EQ(losses.kinds & (kIgnored | kJoined | kBlank | kDoubled), c.kinds);
    if ((c.kinds & kIgnored) != 0) {
      EXPECT_EQ(losses.first[kLossFieldIgnored].field, c.field);
    }
    if ((c.kinds & kDoubled) != 0) {
      EXPECT_EQ(losses.first[kLossDoubledQuotes].field, c.field);
    }
    if ((c.kinds & kJoined) != 0) {
      EXPECT_EQ(losses.first[kLossContactsJoined].contacts, c.contacts);
    }
    // The plain reading notes the same, or leaves the line to the full scan.
    const std::string held = c.line + std::string(kPlainLineSlack, '"');
    VelmRecord plain_record;
    UnitLosses plain_losses;
    // A false return is accepted here without failing, so this loop does not fix which lines count
    // as plain.
    if (fill_record_from_plain_line(held.data(), c.line.size(), MARK_AS_IS, CommentTable{},
                                    plain_record, plain_losses)) {
      // All kinds are compared here, not only the four masked above.
      EXPECT_EQ(plain_losses.kinds, losses.kinds);
      if ((c.kinds & kIgnored) != 0) {
        EXPECT_EQ(plain_losses.first[kLossFieldIgnored].field, c.field);
      }
    }
  }
}

// Toward QUON the line of a record is checked as it is written.
TEST(FieldLosses, ARecordWhoseLineDoesNotReadBackIsNoted) {
  // The bytes are put into an empty record at offset, and field is the QUON field that range is
  // written to: offset 0 goes to field 3, 20 to 4, 46 to 8 and 188 to 2.
  struct Case {
    std::size_t offset;
    std::string bytes;
    bool noted;
    std::size_t field;
    FieldReadBack why;
    bool refused = false;  // reading the line back refuses it, else reads other fields
  };
  // A quote followed by a comma closes the field early. After a",b the next field starts with a
  // bare b, which the reader refuses. After a","b the next field is quoted, so the line is
  // accepted with its texts one field further on. A quote at the very end pairs with the closing
  // quote, and the field runs on.
  const Case cases[] = {
      {0, "Ito", false, 0, FieldReadBack::kSame},
      {0, "a\",b", true, 3, FieldReadBack::kEndsEarly, true},
      {0, "a\",\"b", true, 3, FieldReadBack::kEndsEarly, false},
      {46, "a\nb", true, 8, FieldReadBack::kLineFeed, true},
      {20, "ab\"", true, 4, FieldReadBack::kRunsPastEnd, true},
      {188, "\",", true, 2, FieldReadBack::kEndsEarly, true},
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
    // All bits were set before the call, so this proves that the writing direction also clears the
    // other kinds.
    EXPECT_EQ(losses.kinds & ~(1u << kLossFieldUnreadable), 0u);
    if (!c.noted) continue;
    EXPECT_EQ(losses.first[kLossFieldUnreadable].field, c.field);
    // The count is the length of the text in the record, not of the part that would read back.
    EXPECT_EQ(losses.first[kLossFieldUnreadable].bytes, c.bytes.size());
    EXPECT_EQ(losses.first[kLossFieldUnreadable].why, c.why);
    EXPECT_EQ(losses.first[kLossFieldUnreadable].refused_on_reading, c.refused);
  }
}

}  // namespace
}  // namespace ruzuda

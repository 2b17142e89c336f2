/*
 * Turns the tallies of a conversion, and what its probe saw of the text encoding, into sentences
 * for the user. loss_warning picks the words by kind of loss and by one unit or more, then hands
 * them to say with the values as strings. The two encoding functions return only the evidence,
 * which goes into the %s of kUtf8TextWarning or kUtf16TextWarning. An empty string means that
 * there is nothing to tell. The values in each call must stand in the order of the %s in their
 * words.
 */
#include "convert/loss_warnings.h"

#include <algorithm>
#include <string_view>

#include "formats/velm_record.h"
#include "text/byte_search.h"
#include "text/utf8_probe.h"

namespace ruzuda {
namespace {

// Each warning has its words for one unit and for more, since languages word
// them differently. Places are counted from 1, as a person counts lines,
// records and fields.

// TRANSLATORS: the line, the field, then the bytes it held and those kept.
constexpr Words kOneLineFieldCut = words(
    "1 line has a field longer than the VELM record keeps, cut to fit (first: line %s, field %s, "
    "%s bytes kept as %s)");
// TRANSLATORS: the number of lines, then as for the line alone.
constexpr Words kLinesFieldCut = words(
    "%s lines have a field longer than the VELM record keeps, cut to fit (first: line %s, field "
    "%s, %s bytes kept as %s)");
// TRANSLATORS: the line, the field, then its text and the six bytes kept, each in
// double quotes.
constexpr Words kOneLineDateCopied = words(
    "1 line has a date in no form the VELM file takes, copied as its first six bytes (first: line "
    "%s, field %s, %s kept as %s)");
// TRANSLATORS: the number of lines, then as for one line.
constexpr Words kLinesDateCopied = words(
    "%s lines have a date in no form the VELM file takes, copied as its first six bytes (first: "
    "line %s, field %s, %s kept as %s)");
// TRANSLATORS: the line, then the mark in double quotes.
constexpr Words kOneLineMarkNoLetter = words(
    "1 line has a classification mark that is no letter A to J, written as no mark (first: line "
    "%s, field 1, %s); /C with comment data that has the mark keeps it");
// TRANSLATORS: the number of lines, then as for one line.
constexpr Words kLinesMarkNoLetter = words(
    "%s lines have a classification mark that is no letter A to J, written as no mark (first: "
    "line %s, field 1, %s); /C with comment data that has the mark keeps it");
// Used when the mark was looked up in comment data, so the advice is to add an entry there, not to
// give /C. TRANSLATORS: the line, then the mark in double quotes.
constexpr Words kOneLineMarkNotInComments = words(
    "1 line has a classification mark that no entry of the comment data has, written as no mark "
    "(first: line %s, field 1, %s); comment data with an entry for the mark keeps it");
constexpr Words kLinesMarkNotInComments = words(
    "%s lines have a classification mark that no entry of the comment data has, written as no "
    "mark (first: line %s, field 1, %s); comment data with an entry for the mark keeps it");
// TRANSLATORS: the line, then the field.
constexpr Words kOneLineFieldIgnored = words(
    "1 line has text in a field that the VELM record has no place for, left out (first: line %s, "
    "field %s)");
constexpr Words kLinesFieldIgnored = words(
    "%s lines have text in a field that the VELM record has no place for, left out (first: line "
    "%s, field %s)");
// TRANSLATORS: the line, then the contacts it holds.
constexpr Words kOneLineContactsJoined = words(
    "1 line holds contacts that end in CR alone, as an old Macintosh file ends its lines, and "
    "became one record (first: line %s, %s contacts); a QUON file ends each line with CR LF: turn "
    "each CR alone into CR LF and convert the file again");
// TRANSLATORS: the number of lines, the first such line, then the contacts in that line alone, not
// in all of them.
constexpr Words kLinesContactsJoined = words(
    "%s lines hold contacts that end in CR alone, as an old Macintosh file ends its lines, and "
    "each became one record (first: line %s, %s contacts); a QUON file ends each line with CR LF: "
    "turn each CR alone into CR LF and convert the file again");
// TRANSLATORS: the line.
constexpr Words kOneLineBlank = words(
    "1 line is blank and was written as an empty record (first: line %s); every line of a QUON "
    "file is a contact, a header row as well");
// TRANSLATORS: the number of lines, the number of records, then the line.
constexpr Words kLinesBlank = words(
    "%s lines are blank and were written as %s empty records (first: line %s); every line of a "
    "QUON file is a contact, a header row as well");
// TRANSLATORS: the line, then the field.
constexpr Words kOneLineDoubledQuotes = words(
    "1 line has a field with doubled quotes, stored with them (first: line %s, field %s); a QUON "
    "field stands in double quotes and holds a double quote as it is, never doubled as a "
    "spreadsheet doubles it");
constexpr Words kLinesDoubledQuotes = words(
    "%s lines have a field with doubled quotes, stored with them (first: line %s, field %s); a "
    "QUON field stands in double quotes and holds a double quote as it is, never doubled as a "
    "spreadsheet doubles it");

// What reading back a QUON file makes of the first record's line: it stops
// there, refused, or takes the line into other fields.
// TRANSLATORS: the record, the field, its bytes, and why it does not read back.
constexpr Words kOneRecordUnreadableRefused = words(
    "1 record has a field that its QUON line does not read back as it is (first: record %s, field "
    "%s, %s bytes: %s; reading the QUON file back stops at this line with 112)");
// TRANSLATORS: the number of records, then as for one record.
constexpr Words kRecordsUnreadableRefused = words(
    "%s records have a field that its QUON line does not read back as it is (first: record %s, "
    "field %s, %s bytes: %s; reading the QUON file back stops at this line with 112)");
// Takes the same four values in the same order as the refused wording, so loss_warning can choose
// between them by the outcome alone.
constexpr Words kOneRecordUnreadableMisread = words(
    "1 record has a field that its QUON line does not read back as it is (first: record %s, field "
    "%s, %s bytes: %s; reading the QUON file back takes this line into other fields)");
constexpr Words kRecordsUnreadableMisread = words(
    "%s records have a field that its QUON line does not read back as it is (first: record %s, "
    "field %s, %s bytes: %s; reading the QUON file back takes this line into other fields)");

// These three reasons fill the last value of the four wordings above, in the middle of a sentence,
// hence no capital and no full stop.
constexpr Words kLineFeedEndsLine = words("a line feed in it ends the line");
// A field holding ab",cd shows it: the quote and comma after ab look like the end of the field, so
// only ab is read back.
constexpr Words kQuoteAndCommaEndEarly = words("a double quote and a comma in it end it early");
constexpr Words kQuoteAtEnd = words("a double quote at its end makes the closing quote part of it");

// Stands inside the parentheses of kUtf8TextWarning, as does the sequence wording below.
constexpr Words kUtf8ByteOrderMark = words("line 1 begins with a byte-order mark");
// TRANSLATORS: the line, the byte in it, and the bytes of the sequence.
constexpr Words kUtf8Sequence = words("line %s, byte %s: a UTF-8 sequence of %s bytes");

// The switch has no default, so a compiler that checks enum switches can point out a new
// FieldReadBack value that has no words yet.
Words read_back_words(FieldReadBack why) {
  switch (why) {
    case FieldReadBack::kLineFeed:
      return kLineFeedEndsLine;
    case FieldReadBack::kEndsEarly:
      return kQuoteAndCommaEndEarly;
    case FieldReadBack::kRunsPastEnd:
    case FieldReadBack::kSame:
      break;
  }
  return kQuoteAtEnd;
}

}  // namespace

std::string loss_warning(Language language, LossKind kind, const LossTally& tally,
                         ShowCharacter show) {
  // Without a unit the details in tally.first describe nothing, so this check comes before they
  // are read.
  if (tally.units == 0) return {};
  const bool one = tally.units == 1;
  const std::string count = std::to_string(tally.units);
  const std::string unit = std::to_string(tally.first_unit + 1);
  const std::string field = std::to_string(tally.first.field + 1);
  const std::string bytes = std::to_string(tally.first.bytes);
  switch (kind) {
    case kLossMarkDropped: {
      const unsigned char* mark = tally.first.mark;
      // The mark ends at its first 0 byte, or fills the whole member when it has none. The size is
      // taken from the member because sizeof on the local pointer would give the size of a
      // pointer.
      const std::string text =
          quoted_field_text(mark, find_byte(mark, 0, sizeof tally.first.mark, 0), show);
      // Tells apart two causes of the same loss: a mark missing from the comment data that was
      // searched, and a mark that is no letter A to J when no comment data was searched.
      if (tally.first.mark_looked_up) {
        if (one) return say(language, kOneLineMarkNotInComments, {unit, text});
        return say(language, kLinesMarkNotInComments, {count, unit, text});
      }
      if (one) return say(language, kOneLineMarkNoLetter, {unit, text});
      return say(language, kLinesMarkNoLetter, {count, unit, text});
    }
    case kLossFieldIgnored:
      if (one) return say(language, kOneLineFieldIgnored, {unit, field});
      return say(language, kLinesFieldIgnored, {count, unit, field});
    case kLossContactsJoined: {
      const std::string contacts = std::to_string(tally.first.contacts);
      if (one) return say(language, kOneLineContactsJoined, {unit, contacts});
      return say(language, kLinesContactsJoined, {count, unit, contacts});
    }
    case kLossBlankLine:
      if (one) return say(language, kOneLineBlank, {unit});
      // The count goes in twice, since each blank line became one empty record and the plural
      // words name both numbers.
      return say(language, kLinesBlank, {count, count, unit});
    case kLossDoubledQuotes:
      if (one) return say(language, kOneLineDoubledQuotes, {unit, field});
      return say(language, kLinesDoubledQuotes, {count, unit, field});
    case kLossFieldCut: {
      const std::string kept = std::to_string(tally.first.kept);
      if (one) return say(language, kOneLineFieldCut, {unit, field, bytes, kept});
      return say(language, kLinesFieldCut, {count, unit, field, bytes, kept});
    }
    case kLossDateCopied: {
      const unsigned char* text = tally.first.date;
      // The date text ends at a 0 byte or at the full field width, whichever comes first, so a
      // date that fills the field needs no terminator.
      const std::size_t size = find_byte(text, 0, kQuonDateWidth, 0);
      const std::string date = quoted_field_text(text, size, show);
      // What was kept is the front of the same text. The smaller length keeps a short date from
      // being read past its end: a date of 4 bytes is shown with the same 4 bytes as kept, while
      // 199x-1-1 is shown as kept in its first six, 199x-1.
      const std::string kept =
          quoted_field_text(text, std::min<std::size_t>(size, kVelmDateLength), show);
      if (one) return say(language, kOneLineDateCopied, {unit, field, date, kept});
      return say(language, kLinesDateCopied, {count, unit, field, date, kept});
    }
    // The unreadable field is the one kind handled after the switch, because its wording also
    // depends on what reading the line back would do. Listing the count value here lets the switch
    // go without a default.
    case kLossFieldUnreadable:
    case kLossKindCount:
      break;
  }
  // The reason is put into the user's language on its own first, then set into the translated
  // sentence as an ordinary value.
  const std::string why = say(language, read_back_words(tally.first.why));
  if (tally.first.refused_on_reading) {
    if (one) return say(language, kOneRecordUnreadableRefused, {unit, field, bytes, why});
    return say(language, kRecordsUnreadableRefused, {count, unit, field, bytes, why});
  }
  if (one) return say(language, kOneRecordUnreadableMisread, {unit, field, bytes, why});
  return say(language, kRecordsUnreadableMisread, {count, unit, field, bytes, why});
}

std::string utf8_text_sign(Language language, Direction direction, const ConversionState& state,
                           ResultCode result) {
  if (direction != QUON_TO_VELM) return {};
  // A refused line was looked at but never counted as a record, so it is added here: 3 lines
  // converted and a fourth refused give 4. After another result only the converted lines count, so
  // the warning does not speak of lines the run never came to.
  const std::uint64_t reached = state.record_count + (result == RESULT_QUON_DATA_ERROR ? 1 : 0);
  const Utf8Probe& probe = state.utf8_probe;
  if (!looks_like_utf8(probe, reached)) return {};
  if (probe.sign == Utf8Sign::kByteOrderMark) return say(language, kUtf8ByteOrderMark);
  return say(language, kUtf8Sequence,
             {std::to_string(probe.sign_line + 1), std::to_string(probe.sign_offset + 1),
              std::to_string(probe.sign_length)});
}

std::string utf16_byte_order_mark(Direction direction, const ConversionState& state,
                                  ResultCode result) {
  if (direction != QUON_TO_VELM) return {};
  const std::uint64_t reached = state.record_count + (result == RESULT_QUON_DATA_ERROR ? 1 : 0);
  // The mark stands at the very start of the input, so one line reached is enough. With none
  // converted and none refused, as after a file that could not be opened, there is nothing to
  // tell.
  if (reached == 0) return {};
  // The bytes are given in the order they have in the file: U+FEFF stored low byte first is FF FE,
  // high byte first FE FF. They read the same in every language, so no Language is needed.
  switch (state.utf8_probe.utf16_mark) {
    case Utf16Mark::kLittleEndian:
      return "FF FE";
    case Utf16Mark::kBigEndian:
      return "FE FF";
    case Utf16Mark::kNone:
      break;
  }
  return {};
}

}  // namespace ruzuda

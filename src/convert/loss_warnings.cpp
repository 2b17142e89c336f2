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
constexpr Words kLinesDateCopied = words(
    "%s lines have a date in no form the VELM file takes, copied as its first six bytes (first: "
    "line %s, field %s, %s kept as %s)");
// TRANSLATORS: the record, the field, its bytes, and why it does not read back.
constexpr Words kOneRecordUnreadable = words(
    "1 record has a field that its QUON line does not read back as it is (first: record %s, field "
    "%s, %s bytes: %s)");
constexpr Words kRecordsUnreadable = words(
    "%s records have a field that its QUON line does not read back as it is (first: record %s, "
    "field %s, %s bytes: %s)");

constexpr Words kLineFeedEndsLine = words("a line feed in it ends the line");
constexpr Words kQuoteAndCommaEndEarly = words("a double quote and a comma in it end it early");
constexpr Words kQuoteAtEnd = words("a double quote at its end makes the closing quote part of it");

constexpr Words kUtf8ByteOrderMark = words("line 1 begins with a byte-order mark");
// TRANSLATORS: the line, the byte in it, and the bytes of the sequence.
constexpr Words kUtf8Sequence = words("line %s, byte %s: a UTF-8 sequence of %s bytes");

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
  if (tally.units == 0) return {};
  const bool one = tally.units == 1;
  const std::string count = std::to_string(tally.units);
  const std::string unit = std::to_string(tally.first_unit + 1);
  const std::string field = std::to_string(tally.first.field + 1);
  const std::string bytes = std::to_string(tally.first.bytes);
  switch (kind) {
    case kLossFieldCut: {
      const std::string kept = std::to_string(tally.first.kept);
      if (one) return say(language, kOneLineFieldCut, {unit, field, bytes, kept});
      return say(language, kLinesFieldCut, {count, unit, field, bytes, kept});
    }
    case kLossDateCopied: {
      const unsigned char* text = tally.first.date;
      const std::size_t size = find_byte(text, 0, kQuonDateWidth, 0);
      const std::string date = quoted_field_text(text, size, show);
      const std::string kept =
          quoted_field_text(text, std::min<std::size_t>(size, kVelmDateLength), show);
      if (one) return say(language, kOneLineDateCopied, {unit, field, date, kept});
      return say(language, kLinesDateCopied, {count, unit, field, date, kept});
    }
    case kLossFieldUnreadable:
    case kLossKindCount:
      break;
  }
  const std::string why = say(language, read_back_words(tally.first.why));
  if (one) return say(language, kOneRecordUnreadable, {unit, field, bytes, why});
  return say(language, kRecordsUnreadable, {count, unit, field, bytes, why});
}

std::string utf8_text_sign(Language language, Direction direction, const ConversionState& state,
                           ResultCode result) {
  if (direction != QUON_TO_VELM) return {};
  const std::uint64_t reached = state.record_count + (result == RESULT_QUON_DATA_ERROR ? 1 : 0);
  const Utf8Probe& probe = state.utf8_probe;
  if (!looks_like_utf8(probe, reached)) return {};
  if (probe.sign == Utf8Sign::kByteOrderMark) return say(language, kUtf8ByteOrderMark);
  return say(language, kUtf8Sequence,
             {std::to_string(probe.sign_line + 1), std::to_string(probe.sign_offset + 1),
              std::to_string(probe.sign_length)});
}

}  // namespace ruzuda

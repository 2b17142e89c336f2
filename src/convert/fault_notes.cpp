#include "convert/fault_notes.h"

#include <cstdio>

#include "formats/quon_line.h"
#include "text/field_text.h"

namespace ruzuda {
namespace {

constexpr Words kNotCommentData = words("not comment data");
constexpr Words kCommentDataLacksLast = words(
    "not comment data: it is %s bytes long and lacks entry %s (the data is %s entries of %s "
    "bytes)");
// TRANSLATORS: the arguments are the size, the first and the last entry missing,
// then the number of entries and the bytes of each.
constexpr Words kCommentDataLacksEntries = words(
    "not comment data: it is %s bytes long and lacks entries %s to %s (the data is %s entries of "
    "%s bytes)");
// TRANSLATORS: the second argument is a byte such as 0x4B ('K').
constexpr Words kCommentEntryWithoutLetter =
    words("not comment data: entry %s begins with the byte %s, not with a letter A to J");

constexpr Words kLastByteOfRecord =
    words("the last byte is not a whole record and was not converted");
constexpr Words kLastBytesOfRecord =
    words("the last %s bytes are not a whole record and were not converted");
constexpr Words kLastByteOfLine = words("the last byte is not a whole line and was not converted");
constexpr Words kLastBytesOfLine =
    words("the last %s bytes are not a whole line and were not converted");

// TRANSLATORS: the line, counted from 1, then the most bytes a line may have.
constexpr Words kLineTooLong = words("line %s: not a QUON line: it is longer than %s bytes");
// TRANSLATORS: the line, the field along it, then a byte such as 0x20 (' ').
constexpr Words kFieldNotQuoted = words(
    "line %s: not a QUON line: field %s is not in double quotes (it begins with the byte %s); "
    "every field of a QUON line that holds text stands in double quotes, and a double quote in it "
    "is never doubled");
// TRANSLATORS: the line, the field, then the character's two bytes and the
// character, as 0x93 0x8C ('東').
constexpr Words kFieldNotQuotedCharacter = words(
    "line %s: not a QUON line: field %s is not in double quotes (it begins with the character "
    "%s); every field of a QUON line that holds text stands in double quotes, and a double quote "
    "in it is never doubled");
// TRANSLATORS: the line, then the field.
constexpr Words kFieldWithoutClosingQuote =
    words("line %s: not a QUON line: field %s has no closing quote followed by a comma");
// TRANSLATORS: the line, then the field after which it ends.
constexpr Words kLineEndsWithoutComma = words(
    "line %s: not a QUON line: the line ends after field %s without its comma; every field of a "
    "QUON line ends with a comma, the last one too, and a spreadsheet writes them all only when a "
    "column after them holds something, such as =\"\" in cell X1");
constexpr Words kFieldsUnreadable = words("line %s: not a QUON line: its fields cannot be read");

constexpr Words kOneLaterRefusal = words("; 1 later line is refused the same way");
// TRANSLATORS: the number of lines after the refused one.
constexpr Words kLaterRefusals = words("; %s later lines are refused the same way");

// The character that begins a refused field, as a person finds it in the
// file: its bytes, and the character itself where show can show it.
std::string first_character_text(const char* line, std::size_t length, std::size_t at,
                                 ShowCharacter show, bool& double_byte) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line) + at;
  const std::size_t size = sjis_character_length(bytes, length - at);
  std::string shown;
  double_byte = false;
  if (bytes[0] < 0x80 || size == 0 || show == nullptr ||
      !show(std::string_view(line + at, size), shown)) {
    return byte_text(bytes[0]);
  }
  char text[16];
  if (size == 1) {
    std::snprintf(text, sizeof text, "0x%02X", bytes[0]);
  } else {
    double_byte = true;
    std::snprintf(text, sizeof text, "0x%02X 0x%02X", bytes[0], bytes[1]);
  }
  return std::string(text) + " ('" + shown + "')";
}

}  // namespace

std::string byte_text(unsigned char byte) {
  char text[16];
  if (byte >= 0x20 && byte < 0x7F) {
    std::snprintf(text, sizeof text, "0x%02X ('%c')", byte, byte);
  } else {
    std::snprintf(text, sizeof text, "0x%02X", byte);
  }
  return text;
}

std::string quon_line_refusal(Language language, std::uint64_t number, const char* line,
                              std::size_t length, bool too_long, ShowCharacter show) {
  const std::string line_number = std::to_string(number);
  if (too_long) return say(language, kLineTooLong, {line_number, std::to_string(kQuonLineLimit)});
  const QuonLineFault fault = find_quon_line_fault(line, length);
  // Fields are counted from 1, as a person counts them along the line.
  const std::string field = std::to_string(fault.field + 1);
  switch (fault.kind) {
    case QuonLineFault::kBadFirstByte: {
      bool double_byte = false;
      const std::string first = first_character_text(line, length, fault.at, show, double_byte);
      return say(language, double_byte ? kFieldNotQuotedCharacter : kFieldNotQuoted,
                 {line_number, field, first});
    }
    case QuonLineFault::kNoClosingQuote:
      return say(language, kFieldWithoutClosingQuote, {line_number, field});
    case QuonLineFault::kEndsWithoutComma:
      return say(language, kLineEndsWithoutComma, {line_number, field});
    case QuonLineFault::kNone:
      break;
  }
  return say(language, kFieldsUnreadable, {line_number});
}

std::string later_refusals_text(Language language, std::uint64_t alike) {
  if (alike == 0) return {};
  if (alike == 1) return say(language, kOneLaterRefusal);
  return say(language, kLaterRefusals, {std::to_string(alike)});
}

std::string comment_data_refusal(Language language, const CommentTable& table,
                                 std::size_t comment_bytes) {
  const std::size_t entry = first_invalid_comment_entry(table);
  if (entry == kCommentEntryCount) return say(language, kNotCommentData);
  const std::string first = std::to_string(entry + 1);
  // An entry that begins past the end of the data is missing, and so is every
  // entry after it: its letter is no byte of the data.
  if (entry * kCommentEntrySize >= comment_bytes) {
    const std::string size = std::to_string(comment_bytes);
    const std::string count = std::to_string(kCommentEntryCount);
    const std::string entry_size = std::to_string(kCommentEntrySize);
    if (entry + 1 == kCommentEntryCount) {
      return say(language, kCommentDataLacksLast, {size, first, count, entry_size});
    }
    return say(language, kCommentDataLacksEntries, {size, first, count, count, entry_size});
  }
  const unsigned char letter = table[entry].bytes[kCommentLetterOffset];
  return say(language, kCommentEntryWithoutLetter, {first, byte_text(letter)});
}

std::string unconverted_tail_warning(Language language, Direction direction, std::uint64_t bytes) {
  const bool records = direction == VELM_TO_QUON;
  if (bytes == 1) return say(language, records ? kLastByteOfRecord : kLastByteOfLine);
  return say(language, records ? kLastBytesOfRecord : kLastBytesOfLine, {std::to_string(bytes)});
}

}  // namespace ruzuda

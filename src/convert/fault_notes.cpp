#include "convert/fault_notes.h"

#include <cstdio>

#include "formats/quon_line.h"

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

std::string quon_line_fault_text(const char* line, std::size_t length, bool too_long) {
  if (too_long) return "it is longer than " + std::to_string(kQuonLineLimit) + " bytes";
  const QuonLineFault fault = find_quon_line_fault(line, length);
  // Fields are counted from 1, as a person counts them along the line.
  const std::string field = "field " + std::to_string(fault.field + 1);
  switch (fault.kind) {
    case QuonLineFault::kBadFirstByte:
      return field + " begins with the byte " + byte_text(fault.byte) +
             ", not with a quote or a comma";
    case QuonLineFault::kNoClosingQuote:
      return field + " has no closing quote followed by a comma";
    case QuonLineFault::kNone:
      break;
  }
  return "its fields cannot be read";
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

std::string quon_line_refusal(std::uint64_t number, const char* line, std::size_t length,
                              bool too_long) {
  return "line " + std::to_string(number) +
         ": not a QUON line: " + quon_line_fault_text(line, length, too_long);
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

std::string unconverted_tail_warning(Language language, Direction direction, std::size_t bytes) {
  const bool records = direction == VELM_TO_QUON;
  if (bytes == 1) return say(language, records ? kLastByteOfRecord : kLastByteOfLine);
  return say(language, records ? kLastBytesOfRecord : kLastBytesOfLine, {std::to_string(bytes)});
}

}  // namespace ruzuda

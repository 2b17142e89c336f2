#include "convert/fault_notes.h"

#include <cstdio>

#include "formats/quon_line.h"

namespace ruzuda {
namespace {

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

std::string comment_data_refusal(const CommentTable& table, std::size_t comment_bytes) {
  const std::size_t entry = first_invalid_comment_entry(table);
  if (entry == kCommentEntryCount) return "not comment data";
  // An entry that begins past the end of the data is missing, and so is every
  // entry after it: its letter is no byte of the data.
  if (entry * kCommentEntrySize >= comment_bytes) {
    const std::string first = std::to_string(entry + 1);
    const std::string missing =
        entry + 1 == kCommentEntryCount
            ? "entry " + first
            : "entries " + first + " to " + std::to_string(kCommentEntryCount);
    return "not comment data: it is " + std::to_string(comment_bytes) + " bytes long and lacks " +
           missing + " (the data is " + std::to_string(kCommentEntryCount) + " entries of " +
           std::to_string(kCommentEntrySize) + " bytes)";
  }
  const unsigned char letter = table[entry].bytes[kCommentLetterOffset];
  return "not comment data: entry " + std::to_string(entry + 1) + " begins with the byte " +
         byte_text(letter) + ", not with a letter A to J";
}

std::string unconverted_tail_warning(Direction direction, std::uint64_t bytes) {
  const std::string unit = direction == VELM_TO_QUON ? "record" : "line";
  if (bytes == 1) return "the last byte is not a whole " + unit + " and was not converted";
  return "the last " + std::to_string(bytes) + " bytes are not a whole " + unit +
         " and were not converted";
}

}  // namespace ruzuda

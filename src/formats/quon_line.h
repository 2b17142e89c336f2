#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "text/byte_search.h"
#include "text/result_code.h"
#include "text/sjis.h"

namespace ruzuda {

inline constexpr std::size_t kQuonFieldCount = 23;
inline constexpr std::size_t kQuonTrailingEmptyFields = 29;

// Widths of the 23 fields in line order, ended by a 0 entry.
inline constexpr std::array<std::uint16_t, kQuonFieldCount + 1> QUON_WIDTHS = {
    2, 2, 2, 32, 32, 32, 9, 6, 40, 40, 18, 32, 32, 6, 40, 40, 32, 32, 18, 18, 40, 40, 40, 0};

constexpr std::array<std::uint16_t, kQuonFieldCount + 1> quon_field_starts() {
  std::array<std::uint16_t, kQuonFieldCount + 1> starts{};
  for (std::size_t k = 0; k < kQuonFieldCount; ++k) starts[k + 1] = starts[k] + QUON_WIDTHS[k];
  return starts;
}

// Start of field k in the field area; entry 23 is the area's size (585).
inline constexpr auto kQuonFieldStarts = quon_field_starts();
inline constexpr std::size_t kQuonFieldAreaSize = kQuonFieldStarts[kQuonFieldCount];

// Field numbers with a meaning of their own.
inline constexpr std::size_t kQuonMarkField = 0;
inline constexpr std::size_t kQuonDateField = 6;
inline constexpr std::size_t kQuonPhoneWidth = QUON_WIDTHS[10];  // fields 10, 18 and 19
static_assert(QUON_WIDTHS[18] == kQuonPhoneWidth && QUON_WIDTHS[19] == kQuonPhoneWidth);

// The 23 fields of one line, back to back; each zero-filled past its content.
struct QuonFields {
  unsigned char area[kQuonFieldAreaSize];

  unsigned char* field(std::size_t k) { return area + kQuonFieldStarts[k]; }
  const unsigned char* field(std::size_t k) const { return area + kQuonFieldStarts[k]; }
};

// The longest line the writer makes is 684 bytes with its LF (585 content bytes,
// 46 quotes, 52 commas); the buffer adds room for CR LF and the NUL.
inline constexpr std::size_t kQuonLineBufferSize = 686;

// A line read from a QUON file that is longer than this, LF included, is far
// beyond any QUON line and refused as malformed without being held whole, so
// that no input makes the memory grow beyond this bound.
inline constexpr std::size_t kQuonLineLimit = std::size_t{1} << 20;

struct LineBuffer {
  char bytes[kQuonLineBufferSize];
  std::size_t length;         // bytes before the NUL
  std::size_t quoted_fields;  // fields written between quotes
};

// The bytes of a field that the writer puts between its quotes: its content,
// less a lead byte in its last position or followed by 0, which the reader
// would pair with the closing quote.
inline std::size_t written_field_length(const unsigned char* field, std::size_t width) {
  const std::size_t content = find_byte(field, 0, width, 0);
  return content - (ends_in_cut_lead_byte(field, content) ? 1 : 0);
}

// How a field written as the writer writes it (a quote, its bytes, a quote
// and a comma) reads back by the reader's rules.
enum class FieldReadBack : std::uint8_t {
  kSame,         // as the same bytes
  kLineFeed,     // a line feed in it ends the line read
  kEndsEarly,    // a double quote, spaces and a comma in it end it early
  kRunsPastEnd,  // its closing quote is taken as content, so it runs on
};

// length bytes, none of them 0, at most the widest field's width.
FieldReadBack read_back_of_field(const unsigned char* bytes, std::size_t length);

// The first field that line, written from fields, does not read back as it
// holds, or kQuonFieldCount when all read back; its reason in why. A line
// that holds no double quote but its fields' own and no line feed but its
// last reads back, which two counts tell at once.
std::size_t first_field_not_read_back(const QuonFields& fields, const LineBuffer& line,
                                      FieldReadBack& why);

// Builds the line for fields: 23 fields and 29 empty ones, each with its comma,
// then LF. A lead byte in a field's last position, or followed by 0, is dropped
// with what follows it. Cannot fail.
void write_quon_line(const QuonFields& fields, LineBuffer& line);

// Splits a line into fields. The line ends at its first NUL or after size bytes,
// whichever comes first; nothing beyond is read. Returns 0, or
// RESULT_QUON_DATA_ERROR when a field is malformed.
ResultCode parse_quon_line(const char* line, std::size_t size, QuonFields& fields);

// Why parse_quon_line refuses a line.
struct QuonLineFault {
  enum Kind {
    kNone,            // the line is read without failure
    kBadFirstByte,    // field begins with byte, which is no quote, comma, CR or LF
    kNoClosingQuote,  // field opens with a quote that no quote and comma close
    // field is closed by a quote that only spaces and the line's end follow:
    // the line ends after it without its comma
    kEndsWithoutComma,
  };
  Kind kind = kNone;
  std::size_t field = 0;  // counted from 0
  unsigned char byte = 0;
  std::size_t at = 0;  // where the field begins in the line
};

// Reads the line as parse_quon_line does and tells what makes it refuse it;
// for the report of a refused line, never on the way of every line.
QuonLineFault find_quon_line_fault(const char* line, std::size_t size);

// The length of a line up to its first NUL or its size, whichever comes first.
std::size_t quon_line_end(const char* line, std::size_t size);

// A line (size bytes, through its LF) of nothing but its line end.
bool is_blank_line(const char* line, std::size_t size);

// What a line holds beyond the 23 fields parse_quon_line reads, which the
// reader passes over: for the warnings of what a line read leaves out, never
// on the way of every line.
struct QuonLineShape {
  // The contacts the line holds: a CR alone, where a field begins and another
  // field follows it, ends one, as an old Macintosh file ends its lines.
  std::uint32_t contacts = 1;
  // The first field after field 22 of the line's first contact that holds
  // text (counted from 0, so from 23 on), and its bytes on the line; 0 when
  // none does.
  std::size_t extra_field = 0;
  std::size_t extra_bytes = 0;
};

// Walks the whole of a line that parse_quon_line reads (size bytes, ending
// earlier at a NUL), its fields after field 22 as well, by the reader's rules
// for a field's start; after them an unquoted field runs up to its comma.
QuonLineShape quon_line_shape(const char* line, std::size_t size);

// Scans the quoted field whose opening quote is at bytes[open], in a line of
// end bytes that holds no NUL. On success gives the content length and the
// position just after the ending comma.
bool scan_quoted(const unsigned char* bytes, std::size_t end, std::size_t open, std::size_t& length,
                 std::size_t& next);

// Walks the 23 fields of a line as parse_quon_line reads them, in one pass and
// without filling a QuonFields: each field with content is handed over as
// take(k, content, length, line_length), the length already cut to field k's
// width, line_length the bytes the field has on the line.
// Returns 0, or RESULT_QUON_DATA_ERROR at the first malformed field, the
// fields before it having been handed over; then field and cursor tell which
// field it is and where it begins.
template <class Take>
inline ResultCode scan_quon_fields(const char* line, std::size_t size, Take&& take,
                                   std::size_t& field, std::size_t& cursor) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  // The line ends at its first NUL; past that point nothing is looked at.
  const std::size_t end = quon_line_end(line, size);
  cursor = 0;
  for (field = 0; QUON_WIDTHS[field] != 0; ++field) {
    if (cursor >= end) return RESULT_OK;  // the fields not reached stay empty
    switch (bytes[cursor]) {
      case ',':
      case '\r':
      case '\n':
        ++cursor;
        break;
      case '"': {
        std::size_t length = 0;
        std::size_t next = 0;
        if (!scan_quoted(bytes, end, cursor, length, next)) return RESULT_QUON_DATA_ERROR;
        if (length != 0) {
          take(field, bytes + cursor + 1, std::min<std::size_t>(length, QUON_WIDTHS[field]),
               length);
        }
        cursor = next;
        break;
      }
      default:
        return RESULT_QUON_DATA_ERROR;
    }
  }
  return RESULT_OK;
}

template <class Take>
inline ResultCode scan_quon_fields(const char* line, std::size_t size, Take&& take) {
  std::size_t field = 0;
  std::size_t cursor = 0;
  return scan_quon_fields(line, size, take, field, cursor);
}

}  // namespace ruzuda

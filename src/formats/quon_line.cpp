#include "formats/quon_line.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "text/sjis.h"

namespace ruzuda {

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';

}  // namespace

namespace {

// The position of the first byte equal to value in [from, end), or end. Fields
// are short, so eight bytes are tested at a time inline in place of a library
// call; no byte at or past end is read.
inline std::size_t find_byte(const unsigned char* bytes, std::size_t from, std::size_t end,
                             unsigned char value) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    const std::uint64_t pattern = kOnes * value;
    for (; from + 8 <= end; from += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + from, sizeof word);
      word ^= pattern;  // a byte equal to value becomes 0
      const std::uint64_t zeros = (word - kOnes) & ~word & kHighs;
      if (zeros != 0) return from + static_cast<std::size_t>(std::countr_zero(zeros) / 8);
    }
  }
  for (; from < end; ++from) {
    if (bytes[from] == value) return from;
  }
  return end;
}

// Appends field k to the line. Its width is known while compiling, so the
// whole width is moved at once and the line advances only by the bytes kept:
// the bytes past them are overwritten by what follows (the longest line still
// ends well inside the buffer).
template <std::size_t K>
inline char* append_field(const QuonFields& fields, char* out) {
  constexpr std::size_t width = QUON_WIDTHS[K];
  const unsigned char* field = fields.field(K);
  if (field[0] != 0) {
    const std::size_t content = find_byte(field, 0, width, 0);
    // A lead byte whose trail byte is cut off by the width or the 0 would make
    // the reader pair it with the closing quote, so it is dropped.
    const std::size_t keep = content - (ends_in_cut_lead_byte(field, content) ? 1 : 0);
    *out++ = kQuote;
    std::memcpy(out, field, width);
    out += keep;
    *out++ = kQuote;
  }
  *out++ = kComma;
  return out;
}

template <std::size_t... K>
inline char* append_fields(const QuonFields& fields, char* out, std::index_sequence<K...>) {
  ((out = append_field<K>(fields, out)), ...);
  return out;
}

// Where the widest field's copy could reach: every field before it full, with
// its quotes and comma.
constexpr bool copies_stay_in_buffer() {
  std::size_t out = 0;
  for (std::size_t k = 0; k < kQuonFieldCount; ++k) {
    if (out + 1 + QUON_WIDTHS[k] > kQuonLineBufferSize) return false;
    out += QUON_WIDTHS[k] + 3;
  }
  return out + kQuonTrailingEmptyFields + 2 <= kQuonLineBufferSize;
}
static_assert(copies_stay_in_buffer());

}  // namespace

void write_quon_line(const QuonFields& fields, LineBuffer& line) {
  // Only the NUL after the line is written; the buffer is never cleared.
  char* out = append_fields(fields, line.bytes, std::make_index_sequence<kQuonFieldCount>{});
  std::memset(out, kComma, kQuonTrailingEmptyFields);
  out += kQuonTrailingEmptyFields;
  *out++ = '\n';
  line.length = static_cast<std::size_t>(out - line.bytes);
  *out = '\0';
}

namespace {

// The length of a line up to its first NUL or its size, whichever comes first.
std::size_t line_end(const char* line, std::size_t size) {
  const void* nul = std::memchr(line, '\0', size);
  return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - line) : size;
}

// quoted_length over a line that holds no NUL before end.
bool scan_quoted(const unsigned char* bytes, std::size_t end, std::size_t open, std::size_t& length,
                 std::size_t& next) {
  const std::size_t content = open + 1;
  std::size_t from = content;  // always the start of a character
  for (;;) {
    const std::size_t quote = find_byte(bytes, from, end, kQuote);
    if (quote == end) return false;  // no ending comma before the end of the line
    // A quote right after a lone lead byte is that byte's second half: content.
    if (ends_in_cut_lead_byte(bytes + from, quote - from)) {
      from = quote + 1;
      continue;
    }
    // The end of the content if only spaces and a comma follow.
    std::size_t i = quote + 1;
    while (i < end && bytes[i] == ' ') ++i;
    if (i >= end) return false;
    if (bytes[i] == kComma) {
      length = quote - content;
      next = i + 1;
      return true;
    }
    // Not the closing quote after all: it and what follows belong to the
    // content. The byte here is content too, even a second quote; a lead byte
    // takes its partner with it, whatever that is.
    if (is_sjis_lead(bytes[i])) {
      if (i + 1 >= end) return false;
      from = i + 2;
    } else {
      from = i + 1;
    }
  }
}

}  // namespace

bool quoted_length(const char* line, std::size_t size, std::size_t open, std::size_t& length,
                   std::size_t& next) {
  return scan_quoted(reinterpret_cast<const unsigned char*>(line), line_end(line, size), open,
                     length, next);
}

namespace {

// The walk of the reader. On failure field and cursor tell which field could
// not be read and where it begins.
inline ResultCode split_line(const char* line, std::size_t size, QuonFields& fields,
                             std::size_t& field, std::size_t& cursor) {
  std::memset(fields.area, 0, sizeof fields.area);
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  // The line ends at its first NUL; past that point nothing is looked at.
  const std::size_t end = line_end(line, size);
  cursor = 0;
  for (field = 0; QUON_WIDTHS[field] != 0; ++field) {
    if (cursor >= end) return RESULT_OK;  // the fields not reached stay empty
    switch (line[cursor]) {
      case kComma:
      case '\r':
      case '\n':
        ++cursor;
        break;
      case kQuote: {
        std::size_t length = 0;
        std::size_t next = 0;
        if (!scan_quoted(bytes, end, cursor, length, next)) return RESULT_QUON_DATA_ERROR;
        std::memcpy(fields.field(field), line + cursor + 1,
                    std::min<std::size_t>(length, QUON_WIDTHS[field]));
        cursor = next;
        break;
      }
      default:
        return RESULT_QUON_DATA_ERROR;
    }
  }
  return RESULT_OK;
}

}  // namespace

ResultCode parse_quon_line(const char* line, std::size_t size, QuonFields& fields) {
  std::size_t field = 0;
  std::size_t cursor = 0;
  return split_line(line, size, fields, field, cursor);
}

QuonLineFault find_quon_line_fault(const char* line, std::size_t size) {
  QuonFields fields;
  QuonLineFault fault;
  std::size_t cursor = 0;
  if (split_line(line, size, fields, fault.field, cursor) == RESULT_OK) return fault;
  if (line[cursor] == kQuote) {
    fault.kind = QuonLineFault::kNoClosingQuote;
  } else {
    fault.kind = QuonLineFault::kBadFirstByte;
    fault.byte = static_cast<unsigned char>(line[cursor]);
  }
  return fault;
}

}  // namespace ruzuda

#include "formats/quon_line.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "text/byte_search.h"
#include "text/sjis.h"

namespace ruzuda {

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';

}  // namespace

namespace {

// Appends field k to the line. Its width is known while compiling, so the
// whole width is moved at once and the line advances only by the bytes kept:
// the bytes past them are overwritten by what follows (the longest line still
// ends well inside the buffer).
// The fields written with their quotes are counted on the way.
template <std::size_t K>
inline char* append_field(const QuonFields& fields, char* out, std::size_t& quoted) {
  constexpr std::size_t width = QUON_WIDTHS[K];
  const unsigned char* field = fields.field(K);
  if (field[0] != 0) {
    const std::size_t keep = written_field_length(field, width);
    ++quoted;
    *out++ = kQuote;
    std::memcpy(out, field, width);
    out += keep;
    *out++ = kQuote;
  }
  *out++ = kComma;
  return out;
}

template <std::size_t... K>
inline char* append_fields(const QuonFields& fields, char* out, std::size_t& quoted,
                           std::index_sequence<K...>) {
  ((out = append_field<K>(fields, out, quoted)), ...);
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
  std::size_t quoted = 0;
  char* out =
      append_fields(fields, line.bytes, quoted, std::make_index_sequence<kQuonFieldCount>{});
  line.quoted_fields = quoted;
  std::memset(out, kComma, kQuonTrailingEmptyFields);
  out += kQuonTrailingEmptyFields;
  *out++ = '\n';
  line.length = static_cast<std::size_t>(out - line.bytes);
  *out = '\0';
}

std::size_t quon_line_end(const char* line, std::size_t size) {
  const void* nul = std::memchr(line, '\0', size);
  return nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - line) : size;
}

bool is_blank_line(const char* line, std::size_t size) {
  if (size == 0) return false;
  for (std::size_t i = 0; i < size; ++i) {
    if (line[i] != '\r' && line[i] != '\n') return false;
  }
  return true;
}

namespace {

// Where the quoted field opened at bytes[open], which no quote and comma
// close, ends when a quote of its own that only spaces and the line's end
// follow closes it, as a spreadsheet ends a line's last field: just after
// that quote. 0 when no such quote closes it.
std::size_t closed_at_line_end(const unsigned char* bytes, std::size_t end, std::size_t open) {
  std::size_t last = end;
  if (last > open + 1 && bytes[last - 1] == '\n') --last;
  if (last > open + 1 && bytes[last - 1] == '\r') --last;
  while (last > open + 1 && bytes[last - 1] == ' ') --last;
  if (last <= open + 1 || bytes[last - 1] != kQuote) return 0;
  // A quote right after a lone lead byte is that byte's second half.
  return ends_in_cut_lead_byte(bytes + open + 1, last - 1 - (open + 1)) ? 0 : last;
}

}  // namespace

QuonLineShape quon_line_shape(const char* line, std::size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  const std::size_t end = quon_line_end(line, size);
  QuonLineShape shape;
  // Field k of the line's first contact; past its first contact, only the
  // contacts are counted.
  const auto field_holds_text = [&shape](std::size_t k, std::size_t bytes_on_line) {
    if (shape.contacts == 1 && k >= kQuonFieldCount && shape.extra_field == 0 &&
        bytes_on_line > 0) {
      shape.extra_field = k;
      shape.extra_bytes = bytes_on_line;
    }
  };
  std::size_t cursor = 0;
  for (std::size_t k = 0; cursor < end; ++k) {
    switch (bytes[cursor]) {
      case '\r':
        // Where a field begins, the reader takes a CR for an empty field; a
        // field right after it is the next contact's first.
        if (cursor + 1 < end && (bytes[cursor + 1] == kQuote || bytes[cursor + 1] == kComma)) {
          ++shape.contacts;
        }
        ++cursor;
        break;
      case ',':
      case '\n':
        ++cursor;
        break;
      case '"': {
        std::size_t length = 0;
        std::size_t next = 0;
        if (!scan_quoted(bytes, end, cursor, length, next)) {
          // Only past field 22: the rest of the line is that field's, its
          // closing quote at the line's end, or its opening one alone.
          const std::size_t closed = closed_at_line_end(bytes, end, cursor);
          field_holds_text(k, closed != 0 ? closed - cursor - 2 : end - cursor);
          return shape;
        }
        field_holds_text(k, length);
        cursor = next;
        break;
      }
      default: {
        // Past field 22 only: a field without quotes, up to its comma.
        std::size_t stop = cursor;
        while (stop < end && bytes[stop] != kComma && bytes[stop] != '\r' && bytes[stop] != '\n') {
          ++stop;
        }
        field_holds_text(k, stop - cursor);
        cursor = stop < end && bytes[stop] == kComma ? stop + 1 : stop;
        break;
      }
    }
  }
  return shape;
}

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

FieldReadBack read_back_of_field(const unsigned char* bytes, std::size_t length) {
  // The line is read up to its first line feed, wherever that stands.
  if (find_byte(bytes, 0, length, '\n') != length) return FieldReadBack::kLineFeed;
  // The field alone, framed as the writer frames it, through the reader's own
  // scan: what follows the comma cannot make it end sooner, and a scan that
  // goes past the comma gives a longer field, or none.
  constexpr std::size_t kWidest = *std::max_element(QUON_WIDTHS.begin(), QUON_WIDTHS.end());
  unsigned char framed[kWidest + 3];
  const std::size_t size = std::min(length, kWidest);
  framed[0] = kQuote;
  std::memcpy(framed + 1, bytes, size);
  framed[size + 1] = kQuote;
  framed[size + 2] = kComma;
  std::size_t read = 0;
  std::size_t next = 0;
  if (!scan_quoted(framed, size + 3, 0, read, next)) return FieldReadBack::kRunsPastEnd;
  return read == size ? FieldReadBack::kSame : FieldReadBack::kEndsEarly;
}

std::size_t first_field_not_read_back(const QuonFields& fields, const LineBuffer& line,
                                      FieldReadBack& why) {
  // Each quoted field brings its two quotes and the line its one LF: a line
  // with no more holds no field that could fail, as most lines do.
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.bytes);
  if (count_bytes(bytes, 0, line.length, kQuote, '\n') == 2 * line.quoted_fields + 1) {
    return kQuonFieldCount;
  }
  for (std::size_t k = 0; k < kQuonFieldCount; ++k) {
    const unsigned char* field = fields.field(k);
    if (field[0] == 0) continue;
    why = read_back_of_field(field, written_field_length(field, QUON_WIDTHS[k]));
    if (why != FieldReadBack::kSame) return k;
  }
  return kQuonFieldCount;
}

namespace {

// The walk of the reader. On failure field and cursor tell which field could
// not be read and where it begins.
inline ResultCode split_line(const char* line, std::size_t size, QuonFields& fields,
                             std::size_t& field, std::size_t& cursor) {
  std::memset(fields.area, 0, sizeof fields.area);
  return scan_quon_fields(
      line, size,
      [&fields](std::size_t k, const unsigned char* content, std::size_t length, std::size_t) {
        std::memcpy(fields.field(k), content, length);
      },
      field, cursor);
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
  fault.at = cursor;
  if (line[cursor] == kQuote) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(line);
    fault.kind = closed_at_line_end(bytes, quon_line_end(line, size), cursor) != 0
                     ? QuonLineFault::kEndsWithoutComma
                     : QuonLineFault::kNoClosingQuote;
  } else {
    fault.kind = QuonLineFault::kBadFirstByte;
    fault.byte = static_cast<unsigned char>(line[cursor]);
  }
  return fault;
}

}  // namespace ruzuda

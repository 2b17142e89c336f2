#include "formats/quon_line.h"

#include <algorithm>
#include <cstring>

#include "text/sjis.h"

namespace ruzuda {

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';

// True at the end of the line: its NUL, or the end of the buffer, which counts
// the same so that a buffer of the exact size is never read past.
inline bool at_end(const char* line, std::size_t size, std::size_t i) {
  return i >= size || line[i] == '\0';
}

}  // namespace

void write_quon_line(const QuonFields& fields, LineBuffer& line) {
  // The longest line fits the buffer, so the pointer needs no bound check; the
  // buffer is not cleared, only the NUL after the line is written.
  char* out = line.bytes;
  for (std::size_t k = 0; k < kQuonFieldCount; ++k) {
    const unsigned char* field = fields.field(k);
    const std::size_t width = QUON_WIDTHS[k];
    if (field[0] != 0) {
      *out++ = kQuote;
      std::size_t i = 0;
      while (i < width && field[i] != 0) {
        if (is_sjis_lead(field[i])) {
          // Half a character would make the reader pair the lead byte with the
          // closing quote; drop it, and what follows, instead.
          if (i + 1 >= width || field[i + 1] == 0) break;
          *out++ = static_cast<char>(field[i]);
          *out++ = static_cast<char>(field[i + 1]);
          i += 2;
        } else {
          *out++ = static_cast<char>(field[i]);
          ++i;
        }
      }
      *out++ = kQuote;
    }
    *out++ = kComma;
  }
  std::memset(out, kComma, kQuonTrailingEmptyFields);
  out += kQuonTrailingEmptyFields;
  *out++ = '\n';
  line.length = static_cast<std::size_t>(out - line.bytes);
  *out = '\0';
}

bool quoted_length(const char* line, std::size_t size, std::size_t open, std::size_t& length,
                   std::size_t& next) {
  const std::size_t content = open + 1;
  std::size_t candidate = 0;
  bool after_quote = false;
  std::size_t i = content;
  for (;;) {
    if (at_end(line, size, i)) return false;
    const auto byte = static_cast<unsigned char>(line[i]);
    if (is_sjis_lead(byte)) {
      // The trail byte may be a quote or a comma; as part of the pair it is
      // content either way.
      if (at_end(line, size, i + 1)) return false;
      i += 2;
      after_quote = false;
      continue;
    }
    if (!after_quote) {
      if (byte == kQuote) {
        candidate = i - content;
        after_quote = true;
      }
    } else if (byte == kComma) {
      length = candidate;
      next = i + 1;
      return true;
    } else if (byte != ' ') {
      // Not the closing quote after all: it and this byte (even a second
      // quote) belong to the content.
      after_quote = false;
    }
    ++i;
  }
}

ResultCode parse_quon_line(const char* line, std::size_t size, QuonFields& fields) {
  std::memset(fields.area, 0, sizeof fields.area);
  std::size_t cursor = 0;
  for (std::size_t k = 0; QUON_WIDTHS[k] != 0; ++k) {
    if (at_end(line, size, cursor)) return RESULT_OK;  // the fields not reached stay empty
    switch (line[cursor]) {
      case kComma:
      case '\r':
      case '\n':
        ++cursor;
        break;
      case kQuote: {
        std::size_t length = 0;
        std::size_t next = 0;
        if (!quoted_length(line, size, cursor, length, next)) return RESULT_QUON_DATA_ERROR;
        std::memcpy(fields.field(k), line + cursor + 1,
                    std::min<std::size_t>(length, QUON_WIDTHS[k]));
        cursor = next;
        break;
      }
      default:
        return RESULT_QUON_DATA_ERROR;
    }
  }
  return RESULT_OK;
}

}  // namespace ruzuda

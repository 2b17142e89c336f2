#include "formats/quon_line.h"

#include <algorithm>
#include <array>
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

// The bytes that end a run of plain content inside quotes.
constexpr std::array<bool, 256> kStopsContent = [] {
  std::array<bool, 256> stops{};
  stops[0] = true;
  stops[static_cast<unsigned char>(kQuote)] = true;
  for (int byte = 0; byte < 256; ++byte) {
    if (is_sjis_lead(static_cast<unsigned char>(byte))) stops[byte] = true;
  }
  return stops;
}();

}  // namespace

void write_quon_line(const QuonFields& fields, LineBuffer& line) {
  // The longest line fits the buffer, so the pointer needs no bound check; the
  // buffer is not cleared, only the NUL after the line is written.
  char* out = line.bytes;
  for (std::size_t k = 0; k < kQuonFieldCount; ++k) {
    const unsigned char* field = fields.field(k);
    const std::size_t width = QUON_WIDTHS[k];
    if (field[0] != 0) {
      const void* nul = std::memchr(field, 0, width);
      const std::size_t content =
          nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - field) : width;
      // Walk the characters to find where the last one ends. A lead byte whose
      // trail byte is cut off by the width or the 0 would make the reader pair
      // it with the closing quote, so it is dropped.
      std::size_t end = 0;
      for (;;) {
        while (end < content && !is_sjis_lead(field[end])) ++end;
        if (end >= content) break;
        end += 2;
      }
      const std::size_t keep = end > content ? content - 1 : content;
      *out++ = kQuote;
      std::memcpy(out, field, keep);
      out += keep;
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
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  const std::size_t content = open + 1;
  std::size_t i = content;
  for (;;) {
    // In content: everything up to a quote, a lead byte or the end is content.
    while (i < size && !kStopsContent[bytes[i]]) ++i;
    if (at_end(line, size, i)) return false;
    if (is_sjis_lead(bytes[i])) {
      // The trail byte may be a quote or a comma; as part of the pair it is
      // content either way.
      if (at_end(line, size, i + 1)) return false;
      i += 2;
      continue;
    }
    // A quote: the end of the content if only spaces and a comma follow.
    const std::size_t candidate = i - content;
    ++i;
    while (i < size && bytes[i] == ' ') ++i;
    if (at_end(line, size, i)) return false;
    if (bytes[i] == kComma) {
      length = candidate;
      next = i + 1;
      return true;
    }
    // Not the closing quote after all: it and what follows belong to the
    // content. A second quote right here is content too, never a closing one.
    if (bytes[i] == kQuote) ++i;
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

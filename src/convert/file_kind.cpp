#include "convert/file_kind.h"

#include <algorithm>

#include "convert/engine.h"
#include "formats/quon_line.h"
#include "formats/velm_record.h"
#include "text/byte_search.h"

namespace ruzuda {
namespace {

constexpr unsigned char kLineFeed = '\n';

bool opens_quon_field(unsigned char byte) {
  return byte == '"' || byte == ',';
}

// UTF-16 text holds 0 bytes too: the high halves of its ASCII characters.
// It shows at once in a byte-order mark, or in a QUON line's first quote or
// comma stored as a UTF-16 unit, in either byte order.
bool begins_as_utf16(const unsigned char* data, std::size_t size) {
  if (size < 2) return false;
  const unsigned char first = data[0];
  const unsigned char second = data[1];
  if ((first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF)) return true;
  return (opens_quon_field(first) && second == 0) || (first == 0 && opens_quon_field(second));
}

// True when the first line of a QUON input that begins with these bytes
// yields no contact, whatever follows them. The bytes hold a 0 byte, and the
// reader never looks past one, so a line that runs on past them is judged by
// the bytes before it all the same.
bool first_line_yields_nothing(const unsigned char* data, std::size_t size, bool whole) {
  const char* text = reinterpret_cast<const char*>(data);
  const std::size_t lf = find_byte(data, 0, size, kLineFeed);
  const bool ended = lf < size;
  // Bytes that run on past the line limit yield no contact, whether an LF or
  // the end of the input ends them.
  const std::size_t length = ended ? lf + 1 : size;
  if (length > kQuonLineLimit) return true;
  // Bytes that end the input with no LF are converted only when they start as
  // a line does.
  if (!ended && whole && final_fragment_kind(text, size) != FinalFragment::kLine) return true;
  QuonFields fields;
  return parse_quon_line(text, length, fields) != RESULT_OK;
}

// True when the line of end bytes (through its LF, no 0 byte among them)
// begins with the 23 fields as a QUON line holds them, each empty or quoted,
// and each ended by its comma: more than the reader asks of a line, which also
// takes a CR or an LF for an empty field and a line that ends before its
// fields do. No field runs past the LF, which no field can begin with.
bool begins_with_quon_fields(const unsigned char* line, std::size_t end) {
  std::size_t cursor = 0;
  for (std::size_t k = 0; k < kQuonFieldCount; ++k) {
    if (line[cursor] == ',') {
      ++cursor;
      continue;
    }
    std::size_t length = 0;
    std::size_t next = 0;
    if (line[cursor] != '"' || !scan_quoted(line, end, cursor, length, next)) return false;
    cursor = next;
  }
  return true;
}

}  // namespace

FileKind plain_file_kind(const unsigned char* data, std::size_t size, bool whole) {
  const std::size_t head = std::min(size, kVelmRecordSize);
  if (find_byte(data, 0, head, 0) < head) {
    if (begins_as_utf16(data, size)) return FileKind::kNoOpinion;
    return first_line_yields_nothing(data, size, whole) ? FileKind::kVelmRecords
                                                        : FileKind::kNoOpinion;
  }
  // A 0 byte may still come among the first 768.
  if (head < kVelmRecordSize && !whole) return FileKind::kNoOpinion;
  const std::size_t lf = find_byte(data, 0, head, kLineFeed);
  if (lf == head) return FileKind::kNoOpinion;
  return begins_with_quon_fields(data, lf + 1) ? FileKind::kQuonText : FileKind::kNoOpinion;
}

}  // namespace ruzuda

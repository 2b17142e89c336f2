// Any 768 bytes as a VELM record, mapped into QUON fields and written as a line
// in both mark modes. Checks the fields, the exact line, its shape, that the
// line reads back into the fields the writer wrote, and that a field is noted
// as not reading back exactly when the line, read as a file gives it, does not.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "convert/field_map.h"
#include "formats/quon_line.h"
#include "formats/velm_record.h"
#include "fuzz_support.h"
#include "text/line_feeds.h"

namespace {

using namespace ruzuda;

// The plain copies from the record into a field (telephone texts included,
// which go out unchanged).
struct Copy {
  std::size_t field;
  std::size_t offset;
  std::size_t length;
};
constexpr Copy kCopies[] = {
    {2, 188, 2},   {3, 0, 20},    {4, 20, 20},   {5, 190, 20},  {7, 40, 6},    {8, 46, 40},
    {9, 86, 40},   {12, 230, 32}, {13, 330, 6},  {14, 336, 40}, {15, 376, 40}, {16, 286, 12},
    {17, 274, 12}, {20, 452, 40}, {21, 502, 40}, {10, 126, 12}, {18, 416, 12}, {19, 440, 12},
};

constexpr std::size_t kLongestLine = 684;
constexpr std::size_t kLineFields = kQuonFieldCount + kQuonTrailingEmptyFields;
constexpr unsigned char kStaleByte = 0xA5;

// The fields that the mapping must give for record.
void expected_fields(const VelmRecord& record, MarkMode mode, const CommentTable& table,
                     QuonFields& fields) {
  std::memset(fields.area, 0, sizeof fields.area);
  const unsigned char mark = record.bytes[kVelmMarkOffset];
  unsigned char* mark_field = fields.field(kQuonMarkField);
  mark_field[0] = mark;
  if (mode == MARK_CONVERT && mark >= 'A' && mark <= 'J') {
    const unsigned char* text = table[mark - 'A'].bytes + kCommentTextOffset;
    mark_field[0] = text[0];
    mark_field[1] = text[1];
  }
  for (const Copy& copy : kCopies) {
    std::memcpy(fields.field(copy.field), record.bytes + copy.offset, copy.length);
  }
  // 'YY/MM/DD, ending early at a 0 byte of the date.
  unsigned char* date = fields.field(kQuonDateField);
  std::size_t out = 0;
  for (std::size_t i = 0; i < kVelmDateLength && record.bytes[kVelmDateOffset + i] != 0; ++i) {
    if (i == 0) date[out++] = '\'';
    if (i == 2 || i == 4) date[out++] = '/';
    date[out++] = record.bytes[kVelmDateOffset + i];
  }
}

// What the writer puts between the quotes of field k: its bytes up to the
// first 0, with a lead byte that has no partner in the field dropped together
// with what follows it.
std::string written_content(const QuonFields& fields, std::size_t k) {
  const unsigned char* field = fields.field(k);
  const std::size_t width = QUON_WIDTHS[k];
  std::string content;
  std::size_t i = 0;
  while (i < width && field[i] != 0) {
    if (is_sjis_lead(field[i])) {
      if (i + 1 >= width || field[i + 1] == 0) break;
      content += static_cast<char>(field[i]);
      content += static_cast<char>(field[i + 1]);
      i += 2;
    } else {
      content += static_cast<char>(field[i]);
      ++i;
    }
  }
  return content;
}

struct Span {
  std::size_t begin;
  std::size_t end;
};

// The line the writer must make, with where each quoted content lies in it.
std::string expected_line(const QuonFields& fields, std::vector<Span>& contents) {
  std::string line;
  for (std::size_t k = 0; k < kQuonFieldCount; ++k) {
    if (fields.field(k)[0] != 0) {
      line += '"';
      const std::size_t begin = line.size();
      line += written_content(fields, k);
      contents.push_back({begin, line.size()});
      line += '"';
    }
    line += ',';
  }
  line.append(kQuonTrailingEmptyFields, ',');
  line += '\n';
  return line;
}

void check(const VelmRecord& record, MarkMode mode, const CommentTable& table) {
  QuonFields fields;
  std::memset(fields.area, kStaleByte, sizeof fields.area);
  LineBuffer line;
  std::memset(line.bytes, kStaleByte, sizeof line.bytes);
  line.length = 0;
  UnitLosses losses;
  losses.kinds = 0xFF;  // stale: the mapping must set every bit
  velm_to_quon_fields(record, mode, table, fields, line, losses);

  QuonFields expected;
  expected_fields(record, mode, table, expected);
  FUZZ_REQUIRE(std::memcmp(fields.area, expected.area, sizeof fields.area) == 0);

  std::vector<Span> contents;
  const std::string want = expected_line(fields, contents);
  FUZZ_REQUIRE(line.length == want.size());
  FUZZ_REQUIRE(line.length <= kLongestLine);
  FUZZ_REQUIRE(std::memcmp(line.bytes, want.data(), want.size()) == 0);
  FUZZ_REQUIRE(line.bytes[line.length] == '\0');
  FUZZ_REQUIRE(line.bytes[line.length - 1] == '\n');

  // Stored straight from the record: the line the long way stores, unless a
  // kept field holds a double quote or an LF, which is left to the long way.
  bool plain = true;
  for (const Span& span : contents) {
    for (std::size_t i = span.begin; i < span.end; ++i) {
      if (line.bytes[i] == '"' || line.bytes[i] == '\n') plain = false;
    }
  }
  char stored[2 * kQuonLineBufferSize + kStoredLineSlack];
  std::memset(stored, kStaleByte, sizeof stored);
  const std::size_t stored_length = store_plain_line(record, mode, table, stored);
  FUZZ_REQUIRE((stored_length != 0) == plain);
  if (plain) {
    char expected_stored[2 * kQuonLineBufferSize];
    const std::size_t expected_length = copy_with_crlf(line.bytes, line.length, expected_stored);
    FUZZ_REQUIRE(stored_length == expected_length);
    FUZZ_REQUIRE(std::memcmp(stored, expected_stored, expected_length) == 0);
  }

  // Outside the quoted contents: nothing but quotes, 52 commas and the final LF.
  std::size_t commas = 0;
  std::size_t line_feeds = 0;
  std::size_t next_content = 0;
  for (std::size_t i = 0; i < line.length; ++i) {
    if (next_content < contents.size() && i == contents[next_content].begin) {
      for (; i < contents[next_content].end; ++i) FUZZ_REQUIRE(line.bytes[i] != '\0');
      ++next_content;
      if (i == line.length) break;
    }
    const char byte = line.bytes[i];
    FUZZ_REQUIRE(byte == '"' || byte == ',' || byte == '\n');
    if (byte == ',') ++commas;
    if (byte == '\n') ++line_feeds;
  }
  FUZZ_REQUIRE(commas == kLineFields);
  FUZZ_REQUIRE(line_feeds == 1);

  // The fields before the first one whose written content holds a double quote
  // read back as written; with no such field the whole line does.
  std::size_t first_quoted = kQuonFieldCount;
  for (std::size_t k = 0; k < kQuonFieldCount; ++k) {
    if (written_content(fields, k).find('"') != std::string::npos) {
      first_quoted = k;
      break;
    }
  }
  QuonFields back;
  std::memset(back.area, kStaleByte, sizeof back.area);
  const ResultCode result = parse_quon_line(line.bytes, line.length, back);
  FUZZ_REQUIRE(result == RESULT_OK || result == RESULT_QUON_DATA_ERROR);
  if (first_quoted == kQuonFieldCount) FUZZ_REQUIRE(result == RESULT_OK);
  for (std::size_t k = 0; k < first_quoted; ++k) {
    const std::string content = written_content(fields, k);
    const unsigned char* field = back.field(k);
    FUZZ_REQUIRE(std::memcmp(field, content.data(), content.size()) == 0);
    FUZZ_REQUIRE(ruzuda_fuzz::all_zero(field + content.size(), QUON_WIDTHS[k] - content.size()));
  }

  // Read as a QUON file gives it, up to its first line feed, the line gives
  // back the fields as written exactly when no field is noted; the fields
  // before the one noted come back all the same.
  FUZZ_REQUIRE((losses.kinds & ~(1u << kLossFieldUnreadable)) == 0);
  QuonFields written;
  std::memset(written.area, 0, sizeof written.area);
  for (std::size_t k = 0; k < kQuonFieldCount; ++k) {
    const std::string content = written_content(fields, k);
    std::memcpy(written.field(k), content.data(), content.size());
  }
  const std::size_t read = static_cast<std::size_t>(
      static_cast<const char*>(std::memchr(line.bytes, '\n', line.length)) - line.bytes + 1);
  QuonFields as_read;
  const bool same = parse_quon_line(line.bytes, read, as_read) == RESULT_OK &&
                    std::memcmp(as_read.area, written.area, sizeof written.area) == 0;
  FUZZ_REQUIRE(same == !losses.has(kLossFieldUnreadable));
  if (!same) {
    const std::size_t noted = losses.first[kLossFieldUnreadable].field;
    FUZZ_REQUIRE(noted < kQuonFieldCount && fields.field(noted)[0] != 0);
    FUZZ_REQUIRE(losses.first[kLossFieldUnreadable].bytes == written_content(fields, noted).size());
    QuonFields before;
    std::memset(before.area, 0, sizeof before.area);
    parse_quon_line(line.bytes, read, before);
    FUZZ_REQUIRE(std::memcmp(before.area, written.area, kQuonFieldStarts[noted]) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  VelmRecord record{};
  if (size != 0) std::memcpy(record.bytes, data, size < kVelmRecordSize ? size : kVelmRecordSize);
  static const CommentTable table = ruzuda_fuzz::fixed_comment_table();
  check(record, MARK_AS_IS, table);
  check(record, MARK_CONVERT, table);
  return 0;
}

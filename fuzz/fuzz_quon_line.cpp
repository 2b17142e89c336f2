// Any bytes as one QUON line, split into fields and mapped into a VELM record in
// both mark modes. Checks the split against a plain model of the reader, and
// that the record holds only what the mapping may write.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "convert/field_map.h"
#include "formats/quon_line.h"
#include "formats/velm_record.h"
#include "fuzz_support.h"
#include "text/sjis.h"

namespace {

using namespace ruzuda;
using ruzuda_fuzz::all_zero;
using ruzuda_fuzz::ends_in_split_lead;

struct Range {
  std::size_t offset;
  std::size_t length;
};

// The ranges that no line ever reaches.
constexpr Range kUntouched[] = {{138, 44}, {210, 20}, {262, 12}, {318, 12},
                                {428, 12}, {492, 10}, {542, 56}, {600, 168}};

// The ranges whose cut double-byte tail is removed.
constexpr Range kTrimmed[] = {{0, 20}, {20, 20}, {190, 20}, {274, 12}, {452, 40}, {502, 40}};

// The plain copies from a field into the record.
struct Copy {
  std::size_t field;
  std::size_t offset;
  std::size_t length;
  bool trimmed;
};
constexpr Copy kCopies[] = {
    {2, 188, 2, false},  {3, 0, 20, true},     {4, 20, 20, true},    {5, 190, 20, true},
    {7, 40, 6, false},   {8, 46, 40, false},   {9, 86, 40, false},   {12, 230, 32, false},
    {13, 330, 6, false}, {14, 336, 40, false}, {15, 376, 40, false}, {16, 286, 32, false},
    {17, 274, 12, true}, {20, 452, 40, true},  {21, 502, 40, true},
};

constexpr Range kPhones[] = {{126, 12}, {416, 12}, {440, 12}};

constexpr unsigned char kStaleByte = 0xA5;  // what the record held before

// A plain model of the reader: fields split at their quotes and commas.
ResultCode model_parse(const unsigned char* line, std::size_t size, QuonFields& fields) {
  std::memset(fields.area, 0, sizeof fields.area);
  auto at_end = [&](std::size_t i) { return i >= size || line[i] == 0; };
  std::size_t cursor = 0;
  for (std::size_t k = 0; k < kQuonFieldCount; ++k) {
    if (at_end(cursor)) return RESULT_OK;
    const unsigned char first = line[cursor];
    if (first == ',' || first == '\r' || first == '\n') {
      ++cursor;
      continue;
    }
    if (first != '"') return RESULT_QUON_DATA_ERROR;
    // The content ends at a quote followed by nothing but spaces and a comma;
    // a double-byte character is passed whole, whatever its second byte.
    const std::size_t content = cursor + 1;
    std::size_t length = 0;
    bool after_quote = false;
    std::size_t i = content;
    for (;;) {
      if (at_end(i)) return RESULT_QUON_DATA_ERROR;
      const unsigned char byte = line[i];
      if (is_sjis_lead(byte)) {
        if (at_end(i + 1)) return RESULT_QUON_DATA_ERROR;
        i += 2;
        after_quote = false;
        continue;
      }
      if (!after_quote) {
        if (byte == '"') {
          length = i - content;
          after_quote = true;
        }
      } else if (byte == ',') {
        break;
      } else if (byte != ' ') {
        after_quote = false;
      }
      ++i;
    }
    std::memcpy(fields.field(k), line + content, length < QUON_WIDTHS[k] ? length : QUON_WIDTHS[k]);
    cursor = i + 1;
  }
  return RESULT_OK;
}

bool is_mark_letter(unsigned char byte) {
  return byte >= 'A' && byte <= 'J';
}

void check_record(const VelmRecord& record, const QuonFields& fields, MarkMode mode) {
  const unsigned char* r = record.bytes;

  for (const Range& range : kUntouched) FUZZ_REQUIRE(all_zero(r + range.offset, range.length));
  for (const Range& range : kTrimmed)
    FUZZ_REQUIRE(!ends_in_split_lead(r + range.offset, range.length));

  // A range holds its field's first bytes; only a trimmed range may lose a
  // lead byte cut in half at its end.
  for (const Copy& copy : kCopies) {
    const unsigned char* field = fields.field(copy.field);
    const std::size_t last = copy.length - 1;
    FUZZ_REQUIRE(std::memcmp(r + copy.offset, field, last) == 0);
    const bool cut = copy.trimmed && ends_in_split_lead(field, copy.length);
    FUZZ_REQUIRE(r[copy.offset + last] == (cut ? 0 : field[last]));
  }

  // A telephone range: what convert_phone wrote, then zeros; "(" is always
  // dropped and a comma only starts over.
  for (const Range& range : kPhones) {
    FUZZ_REQUIRE(ruzuda_fuzz::zero_filled_after_content(r + range.offset, range.length));
    for (std::size_t i = 0; i < range.length; ++i) {
      FUZZ_REQUIRE(r[range.offset + i] != '(' && r[range.offset + i] != ',');
    }
  }

  // An empty date field gives six zero bytes.
  if (fields.field(kQuonDateField)[0] == 0) {
    FUZZ_REQUIRE(all_zero(r + kVelmDateOffset, kVelmDateLength));
  }

  const unsigned char mark = r[kVelmMarkOffset];
  const unsigned char* mark_field = fields.field(kQuonMarkField);
  FUZZ_REQUIRE(r[kVelmMarkOffset + 1] == 0);
  FUZZ_REQUIRE(mark == 0 || is_mark_letter(mark));
  if (mode == MARK_AS_IS) FUZZ_REQUIRE(mark == (is_mark_letter(mark_field[0]) ? mark_field[0] : 0));
  if (mark_field[0] == 0) FUZZ_REQUIRE(mark == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly the input's bytes, with no NUL after them: the reader must stop at
  // the end of the buffer by itself.
  std::unique_ptr<char[]> line(new char[size]);
  if (size != 0) std::memcpy(line.get(), data, size);

  static const CommentTable table = ruzuda_fuzz::fixed_comment_table();

  QuonFields parsed;
  std::memset(parsed.area, kStaleByte, sizeof parsed.area);
  const ResultCode split = parse_quon_line(line.get(), size, parsed);
  FUZZ_REQUIRE(split == RESULT_OK || split == RESULT_QUON_DATA_ERROR);
  QuonFields model;
  FUZZ_REQUIRE(split ==
               model_parse(reinterpret_cast<const unsigned char*>(line.get()), size, model));
  // Also on failure: the fields before the failing one hold their contents,
  // the others are empty.
  FUZZ_REQUIRE(std::memcmp(parsed.area, model.area, sizeof parsed.area) == 0);
  for (std::size_t k = 0; k < kQuonFieldCount; ++k) {
    FUZZ_REQUIRE(ruzuda_fuzz::zero_filled_after_content(parsed.field(k), QUON_WIDTHS[k]));
  }

  // The record is read from the line in one pass; it must be what the fields
  // the line splits into map to.
  for (const MarkMode mode : {MARK_AS_IS, MARK_CONVERT}) {
    VelmRecord record;
    std::memset(record.bytes, kStaleByte, sizeof record.bytes);
    UnitLosses losses;
    const ResultCode result = quon_fields_to_velm(line.get(), size, mode, table, record, losses);
    FUZZ_REQUIRE(result == split);

    // Read in one pass over bits of the line, with bytes after it that are
    // not its own: the same record and losses, or left to the full scan.
    std::unique_ptr<char[]> held(new char[size + kPlainLineSlack]);
    if (size != 0) std::memcpy(held.get(), data, size);
    std::memset(held.get() + size, '"', kPlainLineSlack);
    VelmRecord plain_record;
    UnitLosses plain_losses;
    if (fill_record_from_plain_line(held.get(), size, mode, table, plain_record, plain_losses)) {
      FUZZ_REQUIRE(result == RESULT_OK);
      FUZZ_REQUIRE(std::memcmp(plain_record.bytes, record.bytes, sizeof record.bytes) == 0);
      FUZZ_REQUIRE(plain_losses.kinds == losses.kinds);
      for (std::size_t kind = 0; kind < kLossKindCount; ++kind) {
        if (!losses.has(static_cast<LossKind>(kind))) continue;
        FUZZ_REQUIRE(plain_losses.first[kind].field == losses.first[kind].field);
        FUZZ_REQUIRE(plain_losses.first[kind].bytes == losses.first[kind].bytes);
        FUZZ_REQUIRE(plain_losses.first[kind].kept == losses.first[kind].kept);
        FUZZ_REQUIRE(std::memcmp(plain_losses.first[kind].date, losses.first[kind].date,
                                 sizeof losses.first[kind].date) == 0);
      }
    }
    if (result != RESULT_OK) {
      FUZZ_REQUIRE(all_zero(record.bytes, sizeof record.bytes));
      continue;
    }
    check_record(record, parsed, mode);
  }
  return 0;
}

#include "convert/field_map.h"

#include <cstring>

#include "convert/dates.h"
#include "convert/marks.h"
#include "text/sjis.h"

namespace ruzuda {

namespace {

constexpr std::size_t kPhoneSourceWidth = 18;
constexpr std::size_t kPhoneRangeLength = 12;

}  // namespace

// Both directions walk these rows in this order. Toward QUON the mark reads one
// byte; toward VELM it writes two (the letter and a 0).
const FieldMapRow kFieldMap[20] = {
    {kQuonMarkField, kVelmMarkOffset, 1, kVelmMarkLength, FieldRule::kMark},
    {2, 188, 2, 2, FieldRule::kCopy},
    {3, 0, 20, 20, FieldRule::kCopy},
    {4, 20, 20, 20, FieldRule::kCopy},
    {5, 190, 20, 20, FieldRule::kCopy},
    {7, 40, 6, 6, FieldRule::kCopy},
    {8, 46, 40, 40, FieldRule::kCopy},
    {9, 86, 40, 40, FieldRule::kCopy},
    {12, 230, 32, 32, FieldRule::kCopy},
    {13, 330, 6, 6, FieldRule::kCopy},
    {14, 336, 40, 40, FieldRule::kCopy},
    {15, 376, 40, 40, FieldRule::kCopy},
    // Only 12 bytes are read from 286, but the whole field goes back to 286..317.
    {16, 286, 12, 32, FieldRule::kCopy},
    {17, 274, 12, 12, FieldRule::kCopy},
    {20, 452, 40, 40, FieldRule::kCopy},
    {21, 502, 40, 40, FieldRule::kCopy},
    {10, 126, kPhoneRangeLength, kPhoneRangeLength, FieldRule::kPhone},
    {18, 416, kPhoneRangeLength, kPhoneRangeLength, FieldRule::kPhone},
    {19, 440, kPhoneRangeLength, kPhoneRangeLength, FieldRule::kPhone},
    {kQuonDateField, kVelmDateOffset, kVelmDateLength, kVelmDateLength, FieldRule::kDate},
};

const TrimmedRange kTrimmedRanges[6] = {
    {0, 20}, {20, 20}, {190, 20}, {274, 12}, {452, 40}, {502, 40},
};

void velm_to_quon_fields(const VelmRecord& record, MarkMode mode, const CommentTable& table,
                         QuonFields& fields, LineBuffer& line) {
  std::memset(fields.area, 0, sizeof fields.area);
  for (const FieldMapRow& row : kFieldMap) {
    const unsigned char* source = record.bytes + row.velm_offset;
    unsigned char* field = fields.field(row.field);
    switch (row.rule) {
      case FieldRule::kMark:
        mark_to_quon(*source, mode, table, field);
        break;
      case FieldRule::kCopy:
      case FieldRule::kPhone:  // telephone texts go out as stored: no parentheses put back
        std::memcpy(field, source, row.to_quon_length);
        break;
      case FieldRule::kDate:
        format_quon_date(source, field);
        break;
    }
  }
  write_quon_line(fields, line);
}

ResultCode quon_fields_to_velm(const char* line, std::size_t size, MarkMode mode,
                               const CommentTable& table, QuonFields& fields, VelmRecord& record) {
  std::memset(record.bytes, 0, sizeof record.bytes);
  const ResultCode split = parse_quon_line(line, size, fields);
  // A refused line leaves the record all 0; trimming would not change it.
  if (split != RESULT_OK) return split;
  for (const FieldMapRow& row : kFieldMap) {
    const unsigned char* field = fields.field(row.field);
    unsigned char* target = record.bytes + row.velm_offset;
    switch (row.rule) {
      case FieldRule::kMark:
        mark_to_velm(field, mode, table, target);
        break;
      case FieldRule::kCopy:
        std::memcpy(target, field, row.to_velm_length);
        break;
      case FieldRule::kPhone:
        convert_phone(field, target);
        break;
      case FieldRule::kDate:
        parse_quon_date(field, target);
        break;
    }
  }
  for (const TrimmedRange& range : kTrimmedRanges) {
    trim_split_dbcs(record.bytes + range.offset, range.length);
  }
  return RESULT_OK;
}

void convert_phone(const unsigned char* source, unsigned char* destination) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < kPhoneSourceWidth && source[i] != 0 && out < kPhoneRangeLength; ++i) {
    switch (source[i]) {
      case ',':
        // Starts over without clearing: later bytes overwrite only as far as they reach.
        out = 0;
        break;
      case '(':
        break;
      case ')':
        destination[out++] = '-';
        break;
      default:
        destination[out++] = source[i];
        break;
    }
  }
}

void trim_split_dbcs(unsigned char* range, std::uint16_t length) {
  // A lead byte in the last position lost its second byte to the range's end.
  if (ends_in_cut_lead_byte(range, length)) range[length - 1] = 0;
}

}  // namespace ruzuda

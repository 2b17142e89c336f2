#include "convert/field_map.h"

#include <cstring>
#include <iterator>
#include <utility>

#include "convert/dates.h"
#include "convert/marks.h"
#include "text/sjis.h"

namespace ruzuda {

namespace {

// Each row is applied with its lengths known while compiling, so every copy is
// a fixed-size move instead of a call with a length looked up per record.
template <std::size_t I>
inline void row_to_quon(const VelmRecord& record, MarkMode mode, const CommentTable& table,
                        QuonFields& fields) {
  constexpr FieldMapRow row = kFieldMap[I];
  const unsigned char* source = record.bytes + row.velm_offset;
  unsigned char* field = fields.field(row.field);
  if constexpr (row.rule == FieldRule::kMark) {
    mark_to_quon(*source, mode, table, field);
  } else if constexpr (row.rule == FieldRule::kDate) {
    format_quon_date(source, field);
  } else {
    // Telephone texts go out as stored: no parentheses are put back.
    std::memcpy(field, source, row.to_quon_length);
  }
}

template <std::size_t I>
inline void row_to_velm(const QuonFields& fields, MarkMode mode, const CommentTable& table,
                        VelmRecord& record) {
  constexpr FieldMapRow row = kFieldMap[I];
  const unsigned char* field = fields.field(row.field);
  unsigned char* target = record.bytes + row.velm_offset;
  if constexpr (row.rule == FieldRule::kMark) {
    mark_to_velm(field, mode, table, target);
  } else if constexpr (row.rule == FieldRule::kDate) {
    parse_quon_date(field, target);
  } else if constexpr (row.rule == FieldRule::kPhone) {
    convert_phone(field, target);
  } else {
    std::memcpy(target, field, row.to_velm_length);
  }
}

template <std::size_t... I>
inline void map_to_quon(const VelmRecord& record, MarkMode mode, const CommentTable& table,
                        QuonFields& fields, std::index_sequence<I...>) {
  (row_to_quon<I>(record, mode, table, fields), ...);
}

template <std::size_t... I>
inline void map_to_velm(const QuonFields& fields, MarkMode mode, const CommentTable& table,
                        VelmRecord& record, std::index_sequence<I...>) {
  (row_to_velm<I>(fields, mode, table, record), ...);
}

constexpr auto kFieldMapSteps = std::make_index_sequence<std::size(kFieldMap)>{};

}  // namespace

void velm_to_quon_fields(const VelmRecord& record, MarkMode mode, const CommentTable& table,
                         QuonFields& fields, LineBuffer& line) {
  std::memset(fields.area, 0, sizeof fields.area);
  map_to_quon(record, mode, table, fields, kFieldMapSteps);
  write_quon_line(fields, line);
}

ResultCode quon_fields_to_velm(const char* line, std::size_t size, MarkMode mode,
                               const CommentTable& table, QuonFields& fields, VelmRecord& record) {
  std::memset(record.bytes, 0, sizeof record.bytes);
  const ResultCode split = parse_quon_line(line, size, fields);
  // A refused line leaves the record all 0; trimming would not change it.
  if (split != RESULT_OK) return split;
  map_to_velm(fields, mode, table, record, kFieldMapSteps);
  for (const TrimmedRange& range : kTrimmedRanges) {
    trim_split_dbcs(record.bytes + range.offset, range.length);
  }
  return RESULT_OK;
}

void convert_phone(const unsigned char* source, unsigned char* destination) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < kQuonPhoneWidth && source[i] != 0 && out < kVelmPhoneLength; ++i) {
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

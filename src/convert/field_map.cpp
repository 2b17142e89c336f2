#include "convert/field_map.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <utility>

#include "convert/dates.h"
#include "convert/marks.h"
#include "text/byte_search.h"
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

template <std::size_t... I>
inline void map_to_quon(const VelmRecord& record, MarkMode mode, const CommentTable& table,
                        QuonFields& fields, std::index_sequence<I...>) {
  (row_to_quon<I>(record, mode, table, fields), ...);
}

// The row of the field map that each field of a line takes part in, or -1.
constexpr std::array<int, kQuonFieldCount> rows_of_fields() {
  std::array<int, kQuonFieldCount> rows{};
  rows.fill(-1);
  for (std::size_t i = 0; i < std::size(kFieldMap); ++i)
    rows[kFieldMap[i].field] = static_cast<int>(i);
  return rows;
}
constexpr auto kRowOfField = rows_of_fields();

// Whether the range of each row of the field map has its cut tail trimmed.
constexpr std::array<bool, std::size(kFieldMap)> trimmed_rows() {
  std::array<bool, std::size(kFieldMap)> trimmed{};
  for (std::size_t i = 0; i < std::size(kFieldMap); ++i) {
    for (const TrimmedRange& range : kTrimmedRanges) {
      if (range.offset == kFieldMap[i].velm_offset && range.length == kFieldMap[i].to_velm_length)
        trimmed[i] = true;
    }
  }
  return trimmed;
}
constexpr auto kRowTrimmed = trimmed_rows();

// Takes each field of a line straight to its range of the record. The mark and
// the date are kept as fields, to be mapped once the whole line is read.
struct RecordFiller {
  VelmRecord& record;
  UnitLosses& losses;
  unsigned char mark[QUON_WIDTHS[kQuonMarkField]] = {};
  unsigned char date[QUON_WIDTHS[kQuonDateField]] = {};
  std::size_t date_bytes = 0;  // the date's bytes on the line

  void note_cut(std::size_t k, std::size_t line_length, std::size_t kept) {
    LossPlace* place = losses.note(kLossFieldCut);
    if (place == nullptr) return;
    place->field = static_cast<std::uint8_t>(k);
    place->bytes = static_cast<std::uint32_t>(line_length);
    place->kept = static_cast<std::uint32_t>(kept);
  }

  void operator()(std::size_t k, const unsigned char* content, std::size_t length,
                  std::size_t line_length) {
    const int index = kRowOfField[k];
    if (index < 0) return;
    const FieldMapRow& row = kFieldMap[index];
    unsigned char* target = record.bytes + row.velm_offset;
    switch (row.rule) {
      case FieldRule::kMark:
        std::memcpy(mark, content, length);
        break;
      case FieldRule::kDate:
        std::memcpy(date, content, length);
        date_bytes = line_length;
        break;
      case FieldRule::kPhone:
        if (convert_phone(content, length, target) < line_length) {
          note_cut(k, line_length, find_byte(target, 0, kVelmPhoneLength, 0));
        }
        break;
      case FieldRule::kCopy:
        // The field's zeros after its content reach the record as zeros: the
        // record is clear already.
        std::memcpy(target, content, std::min<std::size_t>(length, row.to_velm_length));
        if (line_length >= row.to_velm_length) {
          // What the range keeps once a character cut in half is trimmed.
          std::size_t kept = std::min<std::size_t>(length, row.to_velm_length);
          if (kRowTrimmed[index] && ends_in_cut_lead_byte(target, row.to_velm_length)) --kept;
          if (kept < line_length) note_cut(k, line_length, kept);
        }
        break;
    }
  }
};

constexpr auto kFieldMapSteps = std::make_index_sequence<std::size(kFieldMap)>{};

}  // namespace

void velm_to_quon_fields(const VelmRecord& record, MarkMode mode, const CommentTable& table,
                         QuonFields& fields, LineBuffer& line, UnitLosses& losses) {
  std::memset(fields.area, 0, sizeof fields.area);
  map_to_quon(record, mode, table, fields, kFieldMapSteps);
  write_quon_line(fields, line);
  losses.kinds = 0;
  FieldReadBack why = FieldReadBack::kSame;
  const std::size_t k = first_field_not_read_back(fields, line, why);
  if (k != kQuonFieldCount) {
    LossPlace* place = losses.note(kLossFieldUnreadable);
    place->field = static_cast<std::uint8_t>(k);
    place->bytes =
        static_cast<std::uint32_t>(written_field_length(fields.field(k), QUON_WIDTHS[k]));
    place->why = why;
  }
}

ResultCode quon_fields_to_velm(const char* line, std::size_t size, MarkMode mode,
                               const CommentTable& table, VelmRecord& record, UnitLosses& losses) {
  std::memset(record.bytes, 0, sizeof record.bytes);
  losses.kinds = 0;
  RecordFiller filler{record, losses};
  if (scan_quon_fields(line, size, filler) != RESULT_OK) {
    // A refused line leaves the record all 0: clear what the fields before it
    // put there. Trimming would not change it.
    std::memset(record.bytes, 0, sizeof record.bytes);
    return RESULT_QUON_DATA_ERROR;
  }
  // An empty mark or date field has its own meaning, so these two are mapped
  // after the walk, from fields that are empty unless the line filled them.
  mark_to_velm(filler.mark, mode, table, record.bytes + kVelmMarkOffset);
  if (!parse_quon_date(filler.date, record.bytes + kVelmDateOffset)) {
    LossPlace* place = losses.note(kLossDateCopied);
    place->field = kQuonDateField;
    place->bytes = static_cast<std::uint32_t>(filler.date_bytes);
    place->kept = kVelmDateLength;
    std::memcpy(place->date, filler.date, sizeof filler.date);
  }
  for (const TrimmedRange& range : kTrimmedRanges) {
    trim_split_dbcs(record.bytes + range.offset, range.length);
  }
  return RESULT_OK;
}

std::size_t convert_phone(const unsigned char* source, std::size_t length,
                          unsigned char* destination) {
  const std::size_t stop = length < kQuonPhoneWidth ? length : kQuonPhoneWidth;
  std::size_t out = 0;
  std::size_t i = 0;
  for (; i < stop && source[i] != 0 && out < kVelmPhoneLength; ++i) {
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
  return i;
}

void trim_split_dbcs(unsigned char* range, std::uint16_t length) {
  // A lead byte in the last position lost its second byte to the range's end.
  if (ends_in_cut_lead_byte(range, length)) range[length - 1] = 0;
}

}  // namespace ruzuda

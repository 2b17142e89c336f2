#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/conversion_options.h"
#include "convert/losses.h"
#include "formats/comment_table.h"
#include "formats/quon_line.h"
#include "formats/velm_record.h"
#include "text/result_code.h"

namespace ruzuda {

// How one QUON field and one VELM range correspond.
enum class FieldRule : std::uint8_t {
  kMark,   // classification mark, both directions
  kCopy,   // plain copy of the given lengths
  kPhone,  // copied toward QUON, convert_phone toward VELM
  kDate,   // format_quon_date / parse_quon_date
};

struct FieldMapRow {
  std::uint8_t field;           // QUON field number
  std::uint16_t velm_offset;    // start of the VELM range
  std::uint8_t to_quon_length;  // bytes copied VELM -> QUON
  std::uint8_t to_velm_length;  // bytes copied QUON -> VELM
  FieldRule rule;
};

// The one table both directions walk, in step order. Toward QUON the mark reads
// one byte; toward VELM it writes two (the letter and a 0).
inline constexpr FieldMapRow kFieldMap[] = {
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
    {10, 126, kVelmPhoneLength, kVelmPhoneLength, FieldRule::kPhone},
    {18, 416, kVelmPhoneLength, kVelmPhoneLength, FieldRule::kPhone},
    {19, 440, kVelmPhoneLength, kVelmPhoneLength, FieldRule::kPhone},
    {kQuonDateField, kVelmDateOffset, kVelmDateLength, kVelmDateLength, FieldRule::kDate},
};

// The VELM ranges whose cut double-byte tail is removed after mapping, in order.
struct TrimmedRange {
  std::uint16_t offset;
  std::uint16_t length;
};
inline constexpr TrimmedRange kTrimmedRanges[] = {
    {0, 20}, {20, 20}, {190, 20}, {274, 12}, {452, 40}, {502, 40},
};

// Fills fields from record and builds the QUON line. Cannot fail. losses
// tells whether a field of the line does not read back as it holds.
void velm_to_quon_fields(const VelmRecord& record, MarkMode mode, const CommentTable& table,
                         QuonFields& fields, LineBuffer& line, UnitLosses& losses);

// The bytes past a line stored by store_plain_line that it may overwrite.
inline constexpr std::size_t kStoredLineSlack = 64;

// The stored form of the line of record (each LF as CR LF) at out, exactly as
// velm_to_quon_fields and copy_with_crlf make it, in one pass straight from
// the record, for a record whose kept fields hold no double quote and no LF:
// then every field reads back, and no loss is noted. Returns the line's
// length, or 0 for any other record, which needs velm_to_quon_fields. out has
// room for the longest stored line and kStoredLineSlack bytes more.
std::size_t store_plain_line(const VelmRecord& record, MarkMode mode, const CommentTable& table,
                             char* out);

// Reads the line (size bytes, ending earlier at a NUL) field by field straight
// into record, as if it were split into QuonFields and each field then mapped.
// Returns 0, or RESULT_QUON_DATA_ERROR with record all zero. losses tells
// whether a field was cut to fit its range and whether the date was copied as
// it stands; after a refused line it means nothing.
ResultCode quon_fields_to_velm(const char* line, std::size_t size, MarkMode mode,
                               const CommentTable& table, VelmRecord& record, UnitLosses& losses);

// The longest line fill_record_from_plain_line reads, and the bytes after a
// line it may read (without their counting as the line's).
inline constexpr std::size_t kPlainLineLimit = 1024;
inline constexpr std::size_t kPlainLineSlack = 64;

// Reads the line (size bytes) into record as quon_fields_to_velm does, in one
// pass over bits of the whole line, for a plain line: no NUL in it, and each
// field empty or closed by its first double quote, right before its comma,
// which no lone lead byte comes before. Returns false for any other line,
// which quon_fields_to_velm must read (record and losses are then
// unspecified). kPlainLineSlack bytes after the line may be read.
bool fill_record_from_plain_line(const char* line, std::size_t size, MarkMode mode,
                                 const CommentTable& table, VelmRecord& record, UnitLosses& losses);

// Telephone text of length bytes (only the first 18 count) into 12 zeroed
// bytes: "(" dropped, ")" as "-", a comma starts over at the first byte.
// Returns the bytes of the text it took before it stopped.
std::size_t convert_phone(const unsigned char* source, std::size_t length,
                          unsigned char* destination);

// Replaces by 0 a lead byte whose partner would lie past the range's end.
void trim_split_dbcs(unsigned char* range, std::uint16_t length);

}  // namespace ruzuda

#include "convert/field_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "convert/dates.h"
#include "convert/marks.h"
#include "text/byte_search.h"
#include "text/sjis.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Where each bytes of a range lie that equal one of the values a store looks
// for: bit i for byte i of the range.
struct RangeBits {
  std::uint64_t zero;     // 0, which ends the content
  std::uint64_t special;  // a double quote or an LF, which the line cannot keep as it is
};

#ifdef __SSE2__
// The range is read in whole blocks of sixteen: no more than a record holds.
template <std::size_t L>
inline RangeBits range_bits(const unsigned char* source) {
  static_assert(L <= 48);
  const __m128i zero = _mm_setzero_si128();
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i lf = _mm_set1_epi8('\n');
  RangeBits bits{0, 0};
  for (std::size_t block = 0; block * 16 < L; ++block) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + block * 16));
    const auto z = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    const auto q = static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, lf))));
    bits.zero |= std::uint64_t{z} << (block * 16);
    bits.special |= std::uint64_t{q} << (block * 16);
  }
  return bits;
}

// Copies the range's blocks whole; the bytes past the content are overwritten
// by what follows in the line, or lie past its end.
template <std::size_t L>
inline void copy_blocks(const unsigned char* source, char* out) {
  for (std::size_t block = 0; block * 16 < L; ++block) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + block * 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + block * 16)));
  }
}
#else
template <std::size_t L>
inline RangeBits range_bits(const unsigned char* source) {
  RangeBits bits{0, 0};
  for (std::size_t i = 0; i < L; ++i) {
    if (source[i] == 0) bits.zero |= std::uint64_t{1} << i;
    if (source[i] == '"' || source[i] == '\n') bits.special |= std::uint64_t{1} << i;
  }
  return bits;
}

template <std::size_t L>
inline void copy_blocks(const unsigned char* source, char* out) {
  std::memcpy(out, source, L);
}
#endif

// Blocks a range of L bytes is read and copied in.
constexpr std::size_t block_bytes(std::size_t length) {
#ifdef __SSE2__
  return (length + 15) / 16 * 16;
#else
  return length;
#endif
}

// Appends the field whose content is the range at source (L bytes, ending at
// its first 0), as write_quon_line writes it: quoted unless empty, less a lead
// byte its partner was cut from, and its comma. special gathers the bytes it
// cannot keep as they are.
template <std::size_t L>
inline char* store_field(const unsigned char* source, char* out, std::uint64_t& special) {
  const RangeBits bits = range_bits<L>(source);
  constexpr std::uint64_t kPast = L >= 64 ? 0 : ~std::uint64_t{0} << L;
  const auto content = static_cast<std::size_t>(std::countr_zero(bits.zero | kPast));
  if (content == 0) {
    *out = ',';
    return out + 1;
  }
  const std::size_t keep = content - (ends_in_cut_lead_byte(source, content) ? 1 : 0);
  special |= bits.special & ~(~std::uint64_t{0} << keep);
  out[0] = '"';
  copy_blocks<L>(source, out + 1);
  out += 1 + keep;
  out[0] = '"';
  out[1] = ',';
  return out + 2;
}

// The field of row I of the field map, or of no row.
template <std::size_t K>
inline char* store_line_field(const VelmRecord& record, MarkMode mode, const CommentTable& table,
                              char* out, std::uint64_t& special) {
  constexpr int index = kRowOfField[K];
  if constexpr (index < 0) {
    *out = ',';
    return out + 1;
  } else {
    constexpr FieldMapRow row = kFieldMap[index];
    const unsigned char* source = record.bytes + row.velm_offset;
    if constexpr (row.rule == FieldRule::kMark) {
      alignas(16) unsigned char mark[16] = {};
      mark_to_quon(*source, mode, table, mark);
      return store_field<QUON_WIDTHS[K]>(mark, out, special);
    } else if constexpr (row.rule == FieldRule::kDate) {
      alignas(16) unsigned char date[16] = {};
      format_quon_date(source, date);
      return store_field<QUON_WIDTHS[K]>(date, out, special);
    } else {
      // Its blocks stay inside the record.
      static_assert(row.velm_offset + block_bytes(row.to_quon_length) <= kVelmRecordSize);
      return store_field<row.to_quon_length>(source, out, special);
    }
  }
}

template <std::size_t... K>
inline char* store_line_fields(const VelmRecord& record, MarkMode mode, const CommentTable& table,
                               char* out, std::uint64_t& special, std::index_sequence<K...>) {
  ((out = store_line_field<K>(record, mode, table, out, special)), ...);
  return out;
}

// What a store may write past the field it stores: its last block, less the
// content, before the quote, comma and trailing commas that follow it.
static_assert(block_bytes(*std::max_element(QUON_WIDTHS.begin(), QUON_WIDTHS.end())) <=
              kStoredLineSlack);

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

std::size_t store_plain_line(const VelmRecord& record, MarkMode mode, const CommentTable& table,
                             char* out) {
  std::uint64_t special = 0;
  char* end = store_line_fields(record, mode, table, out, special,
                                std::make_index_sequence<kQuonFieldCount>{});
  if (special != 0) return 0;
  std::memset(end, ',', kQuonTrailingEmptyFields);
  end += kQuonTrailingEmptyFields;
  end[0] = '\r';
  end[1] = '\n';
  return static_cast<std::size_t>(end + 2 - out);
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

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

// Each trimmed range is the range of a row, toward VELM.
constexpr bool trimmed_ranges_are_rows() {
  for (const TrimmedRange& range : kTrimmedRanges) {
    bool found = false;
    for (const FieldMapRow& row : kFieldMap) {
      found = found || (range.offset == row.velm_offset && range.length == row.to_velm_length);
    }
    if (!found) return false;
  }
  return true;
}
static_assert(trimmed_ranges_are_rows());

#ifdef __SSE2__
// The Shift_JIS lead bytes 0x81-0x9F and 0xE0-0xFC among sixteen: with the
// sign bit flipped, 0x01-0x1F and 0x60-0x7C as signed bytes.
inline __m128i lead_bytes(__m128i v) {
  const __m128i x = _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80)));
  const __m128i low =
      _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(0x00)), _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)));
  const __m128i high =
      _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(0x5F)), _mm_cmplt_epi8(x, _mm_set1_epi8(0x7D)));
  return _mm_or_si128(low, high);
}

// Whether the content of row index may be stored in whole blocks of sixteen:
// the bytes past its range that the last block clears must belong to no
// range written before it along the line, and lie inside the record.
constexpr bool stored_in_blocks(std::size_t index) {
  const FieldMapRow& row = kFieldMap[index];
  const std::size_t start = row.velm_offset + row.to_velm_length;
  const std::size_t stop = row.velm_offset + (row.to_velm_length + 15) / 16 * 16;
  if (stop > kVelmRecordSize) return false;
  for (const FieldMapRow& before : kFieldMap) {
    if (before.field >= row.field) continue;
    if (before.rule != FieldRule::kCopy && before.rule != FieldRule::kPhone) continue;
    const std::size_t begin = before.velm_offset;
    const std::size_t end = begin + before.to_velm_length;
    if (begin < stop && start < end) return false;
  }
  return true;
}

// The first n of the sixteen bytes at source, the rest cleared.
inline __m128i first_bytes(const unsigned char* source, std::size_t n) {
  const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i limit = _mm_set1_epi8(static_cast<char>(n < 16 ? n : 16));
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
  return _mm_and_si128(bytes, _mm_cmplt_epi8(index, limit));
}

// The first n bytes of a field's content (at most sixteen), into a field kept
// whole, zero-filled; source may be read sixteen bytes.
template <std::size_t Width>
inline void store_field_bytes(const unsigned char* source, std::size_t n,
                              unsigned char (&field)[Width]) {
  static_assert(Width <= 16);
  alignas(16) unsigned char bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), first_bytes(source, n));
  std::memcpy(field, bytes, Width);
}

// convert_phone for a text of no NUL, sixteen bytes of which may be read past
// its length: when it holds no comma and at most one "(", in blocks; else
// byte by byte.
inline std::size_t convert_phone_plainly(const unsigned char* source, std::size_t length,
                                         unsigned char* destination) {
  const std::size_t stop = length < kQuonPhoneWidth ? length : kQuonPhoneWidth;
  if (stop > 16) return convert_phone(source, length, destination);
  const __m128i bytes = first_bytes(source, stop);
  const auto commas =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(','))));
  const auto opening =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('('))));
  if (commas != 0 || (opening & (opening - 1)) != 0) {
    return convert_phone(source, length, destination);
  }
  // ")" as "-", and past a "(" every byte one place on.
  const __m128i closing = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(')'));
  const __m128i dashed =
      _mm_or_si128(_mm_andnot_si128(closing, bytes), _mm_and_si128(closing, _mm_set1_epi8('-')));
  const std::size_t paren = opening != 0 ? static_cast<std::size_t>(std::countr_zero(opening)) : 16;
  const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i before = _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(paren)));
  const __m128i moved = _mm_or_si128(_mm_and_si128(before, dashed),
                                     _mm_andnot_si128(before, _mm_srli_si128(dashed, 1)));
  // The bytes taken: up to twelve written, and the "(" if it came before the
  // twelfth was.
  const std::size_t taken = std::min<std::size_t>(stop, paren < kVelmPhoneLength ? 13 : 12);
  const std::size_t written = taken - (paren < taken ? 1 : 0);
  alignas(16) unsigned char out[16];
  _mm_store_si128(
      reinterpret_cast<__m128i*>(out),
      _mm_and_si128(moved, _mm_cmplt_epi8(index, _mm_set1_epi8(static_cast<char>(written)))));
  std::memcpy(destination, out, kVelmPhoneLength);
  return taken;
}

// Stores the first n bytes of source into the range of row index, zeros
// after them to its end; source may be read sixteen bytes a block.
template <std::size_t index>
inline void store_range(const unsigned char* source, std::size_t n, unsigned char* target) {
  constexpr std::size_t length = kFieldMap[index].to_velm_length;
  // What its last block holds past the range is cleared, so that nothing of
  // the content spills over.
  if (n > length) n = length;
  if constexpr (stored_in_blocks(index)) {
    for (std::size_t block = 0; block * 16 < length; ++block) {
      const std::size_t left = n > block * 16 ? n - block * 16 : 0;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + block * 16),
                       first_bytes(source + block * 16, left));
    }
  } else {
    alignas(16) unsigned char bytes[(length + 15) / 16 * 16];
    for (std::size_t block = 0; block * 16 < length; ++block) {
      const std::size_t left = n > block * 16 ? n - block * 16 : 0;
      _mm_store_si128(reinterpret_cast<__m128i*>(bytes + block * 16),
                      first_bytes(source + block * 16, left));
    }
    std::memcpy(target, bytes, length);
  }
}
#endif

// Whether content holds two double quotes side by side, as a spreadsheet
// writes one double quote of a field; a lead byte takes the byte after it.
bool holds_doubled_quote(const unsigned char* content, std::size_t length) {
  // Most fields hold no double quote at all.
  if (find_byte(content, 0, length, '"') == length) return false;
  for (std::size_t i = 0; i + 1 < length;) {
    if (is_sjis_lead(content[i])) {
      i += 2;
    } else if (content[i] == '"' && content[i + 1] == '"') {
      return true;
    } else {
      ++i;
    }
  }
  return false;
}

// Notes a loss of kind in field k (counted from 0) with its bytes on the line,
// unless an earlier field of the line has one. Returns the place noted, or
// nullptr.
LossPlace* note_field_loss(UnitLosses& losses, LossKind kind, std::size_t k,
                           std::size_t line_length) {
  LossPlace* place = losses.note(kind);
  if (place == nullptr) return nullptr;
  place->field = static_cast<std::uint8_t>(k);
  place->bytes = static_cast<std::uint32_t>(line_length);
  return place;
}

// The 29 empty fields and the CR LF after field 22, as the writer ends a line.
constexpr char kWrittenLineEnd[] = ",,,,,,,,,,,,,,,,,,,,,,,,,,,,,\r\n";
static_assert(sizeof kWrittenLineEnd - 1 == kQuonTrailingEmptyFields + 2);

// Whether what follows field 22 is nothing but empty fields and the line's
// end, which hold no text and no contact.
inline bool plain_line_end(const unsigned char* rest, std::size_t length) {
  if (length == sizeof kWrittenLineEnd - 1 && std::memcmp(rest, kWrittenLineEnd, length) == 0) {
    return true;
  }
  while (length > 0 && (rest[length - 1] == '\r' || rest[length - 1] == '\n')) --length;
  return count_bytes(rest, 0, length, ',', ',') == length;
}

// Takes each field of a line straight to its range of the record. The mark and
// the date are kept as fields, to be mapped once the whole line is read.
struct RecordFiller {
  VelmRecord& record;
  UnitLosses& losses;
  unsigned char mark[QUON_WIDTHS[kQuonMarkField]] = {};
  unsigned char date[QUON_WIDTHS[kQuonDateField]] = {};
  std::size_t date_bytes = 0;  // the date's bytes on the line
  std::size_t quoted = 0;      // fields with content, each with its two quotes

  void note_cut(std::size_t k, std::size_t line_length, std::size_t kept) {
    LossPlace* place = note_field_loss(losses, kLossFieldCut, k, line_length);
    if (place != nullptr) place->kept = static_cast<std::uint32_t>(kept);
  }

  // content is the field's line_length bytes on the line, of which length
  // are taken.
  void operator()(std::size_t k, const unsigned char* content, std::size_t length,
                  std::size_t line_length) {
    ++quoted;
    const int index = kRowOfField[k];
    if (index < 0) {
      note_field_loss(losses, kLossFieldIgnored, k, line_length);
      return;
    }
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
        note_if_cut(k, static_cast<std::size_t>(index), line_length);
        break;
    }
  }

  // A copied field longer than its range lost what the range does not keep.
  void note_if_cut(std::size_t k, std::size_t index, std::size_t line_length) {
    const FieldMapRow& row = kFieldMap[index];
    if (line_length < row.to_velm_length) return;
    // What the range keeps once a character cut in half is trimmed.
    std::size_t kept = row.to_velm_length;
    if (kRowTrimmed[index] && ends_in_cut_lead_byte(record.bytes + row.velm_offset, kept)) --kept;
    if (kept < line_length) note_cut(k, line_length, kept);
  }

#ifdef __SSE2__
  // Field K, as operator() takes it; a copy is stored in blocks. content may
  // be read sixteen bytes a block past the range's length.
  template <std::size_t K>
  void take(const unsigned char* content, std::size_t length, std::size_t line_length) {
    constexpr int index = kRowOfField[K];
    if constexpr (index < 0) {
      note_field_loss(losses, kLossFieldIgnored, K, line_length);
    } else {
      // A plain field holds no double quote: its first closes it.
      constexpr FieldMapRow row = kFieldMap[index];
      unsigned char* const target = record.bytes + row.velm_offset;
      if constexpr (row.rule == FieldRule::kCopy) {
        store_range<index>(content, length, target);
        if (line_length >= row.to_velm_length) note_if_cut(K, index, line_length);
      } else if constexpr (row.rule == FieldRule::kMark) {
        store_field_bytes(content, length, mark);
      } else if constexpr (row.rule == FieldRule::kDate) {
        store_field_bytes(content, length, date);
        date_bytes = line_length;
      } else {
        if (convert_phone_plainly(content, length, target) < line_length) {
          note_cut(K, line_length, find_byte(target, 0, kVelmPhoneLength, 0));
        }
      }
    }
  }
#endif
};

constexpr auto kFieldMapSteps = std::make_index_sequence<std::size(kFieldMap)>{};

#ifdef __SSE2__
// Where the double quotes and the lead bytes of a line lie, bit i of word
// i / 64 + 1 for byte i: word 0 stands for the bytes before the line.
struct LineBits {
  static constexpr std::size_t kWords = kPlainLineLimit / 64 + 2;
  std::uint64_t quote[kWords];
  std::uint64_t lead[kWords];
  std::size_t words;  // of the line
};

// The bits of the line's size bytes; false when one of them is a NUL, which
// ends the line early.
inline bool find_line_bits(const unsigned char* line, std::size_t size, LineBits& bits) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i zero = _mm_setzero_si128();
  bits.words = (size + 63) / 64;
  bits.quote[0] = 0;
  bits.lead[0] = 0;
  for (std::size_t word = 0; word < bits.words; ++word) {
    std::uint64_t quotes = 0;
    std::uint64_t leads = 0;
    std::uint64_t nul = 0;
    for (std::size_t block = 0; block < 4; ++block) {
      const unsigned char* at = line + word * 64 + block * 16;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i lead = lead_bytes(v);
      const unsigned shift = static_cast<unsigned>(block * 16);
      const auto mask = [](__m128i matches) {
        return std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(matches))};
      };
      quotes |= mask(_mm_cmpeq_epi8(v, quote)) << shift;
      leads |= mask(lead) << shift;
      nul |= mask(_mm_cmpeq_epi8(v, zero)) << shift;
    }
    // The bytes past the line are no bytes of it.
    const std::size_t left = size - word * 64;
    const std::uint64_t inside = left >= 64 ? ~std::uint64_t{0} : ~(~std::uint64_t{0} << left);
    if ((nul & inside) != 0) return false;
    bits.quote[word + 1] = quotes & inside;
    bits.lead[word + 1] = leads & inside;
  }
  return true;
}

// Clears the record in plain stores, written out so that they do not become
// a string instruction, which takes longer to start than they to finish.
template <std::size_t... Block>
inline void clear_record(VelmRecord& record, std::index_sequence<Block...>) {
  static_assert(sizeof record.bytes == 16 * sizeof...(Block));
  const __m128i zero = _mm_setzero_si128();
  (_mm_storeu_si128(reinterpret_cast<__m128i*>(record.bytes + 16 * Block), zero), ...);
}

// The first double quote at or after byte from, or SIZE_MAX when none.
inline std::size_t next_quote(const LineBits& bits, std::size_t from) {
  std::size_t word = from / 64;
  std::uint64_t quotes = bits.quote[word + 1] & (~std::uint64_t{0} << (from % 64));
  while (quotes == 0) {
    if (++word >= bits.words) return SIZE_MAX;
    quotes = bits.quote[word + 1];
  }
  return word * 64 + static_cast<std::size_t>(std::countr_zero(quotes));
}

// The lead bytes right before byte at, up to 63 of them.
inline std::size_t lead_run_before(const LineBits& bits, std::size_t at) {
  const std::size_t word = at / 64;
  const unsigned shift = static_cast<unsigned>(at % 64);
  // Bits at - 64 .. at - 1, the last of them the highest.
  const std::uint64_t window =
      shift == 0 ? bits.lead[word]
                 : (bits.lead[word + 1] << (64 - shift)) | (bits.lead[word] >> shift);
  return static_cast<std::size_t>(std::countl_one(window));
}

// Takes field K of the line at cursor, as scan_quon_fields and scan_quoted do
// for a field that is empty or whose first quote after its opening one closes
// it, right before its comma. False for anything else, which only the full
// scan may read.
template <std::size_t K>
inline bool take_plain_field(const unsigned char* line, std::size_t size, const LineBits& bits,
                             std::size_t& cursor, RecordFiller& filler) {
  if (cursor >= size) return true;  // the fields not reached stay empty
  const unsigned char first = line[cursor];
  if (first == ',' || first == '\r' || first == '\n') {
    // A CR that anything but the LF follows may end a contact of its own.
    if (first == '\r' && cursor + 1 < size && line[cursor + 1] != '\n') return false;
    ++cursor;
    return true;
  }
  if (first != '"') return false;
  const std::size_t close = next_quote(bits, cursor + 1);
  if (close == SIZE_MAX || close + 1 >= size || line[close + 1] != ',') return false;
  // A lone lead byte before the quote would take it as its partner. The
  // opening quote is no lead byte, so a run of them stops after it.
  if (is_sjis_lead(line[close - 1])) {
    const std::size_t run = lead_run_before(bits, close);
    if (run % 2 == 1 || run >= 63) return false;
  }
  const std::size_t length = close - cursor - 1;
  if (length != 0) {
    filler.take<K>(line + cursor + 1, std::min<std::size_t>(length, QUON_WIDTHS[K]), length);
  }
  cursor = close + 2;
  return true;
}

template <std::size_t... K>
inline bool take_plain_fields(const unsigned char* line, std::size_t size, const LineBits& bits,
                              RecordFiller& filler, std::index_sequence<K...>) {
  std::size_t cursor = 0;
  if (!(take_plain_field<K>(line, size, bits, cursor, filler) && ...)) return false;
  return cursor >= size || plain_line_end(line + cursor, size - cursor);
}
#endif

// The first field with doubled quotes that the record takes.
void note_doubled_quotes(const char* line, std::size_t size, UnitLosses& losses) {
  scan_quon_fields(
      line, size,
      [&losses](std::size_t k, const unsigned char* content, std::size_t, std::size_t line_length) {
        if (kRowOfField[k] >= 0 && holds_doubled_quote(content, line_length)) {
          note_field_loss(losses, kLossDoubledQuotes, k, line_length);
        }
      });
}

// What the line holds besides what its fields give the record, for a line
// whose fields were read (quoted of them with content, those after field 22
// beginning at rest): a blank line, doubled quotes, contacts ended by CR
// alone, text past field 22.
void note_line_losses(const char* line, std::size_t size, std::size_t quoted, std::size_t rest,
                      UnitLosses& losses) {
  if (is_blank_line(line, size)) {
    losses.note(kLossBlankLine)->field = 0;
    return;
  }
  // Most lines hold no quote but the two of each field with content, no CR
  // but the one before their LF, and nothing but empty fields after field
  // 22: such a line holds none of these, and needs no walk of its own.
  const std::size_t end = quon_line_end(line, size);
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  const bool ends_in_cr_lf = end >= 2 && bytes[end - 2] == '\r' && bytes[end - 1] == '\n';
  if (count_bytes(bytes, 0, end, '"', '\r') == 2 * quoted + (ends_in_cr_lf ? 1 : 0) &&
      (rest >= end || plain_line_end(bytes + rest, end - rest))) {
    return;
  }
  note_doubled_quotes(line, size, losses);
  const QuonLineShape shape = quon_line_shape(line, size);
  if (shape.contacts > 1) {
    LossPlace* place = losses.note(kLossContactsJoined);
    place->field = 0;
    place->contacts = shape.contacts;
  }
  if (shape.extra_field != 0) {
    note_field_loss(losses, kLossFieldIgnored, shape.extra_field, shape.extra_bytes);
  }
}

// The mark and the date of a line read, and the trims, as the record ends.
void finish_record(RecordFiller& filler, MarkMode mode, const CommentTable& table) {
  VelmRecord& record = filler.record;
  UnitLosses& losses = filler.losses;
  // An empty mark or date field has its own meaning, so these two are mapped
  // after the walk, from fields that are empty unless the line filled them.
  mark_to_velm(filler.mark, mode, table, record.bytes + kVelmMarkOffset);
  if (filler.mark[0] != 0 && record.bytes[kVelmMarkOffset] == 0) {
    LossPlace* place = losses.note(kLossMarkDropped);
    place->field = kQuonMarkField;
    std::memcpy(place->mark, filler.mark, sizeof filler.mark);
    place->mark_looked_up = mode == MARK_CONVERT;
  }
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
}

#ifdef __SSE2__
// Where a range's 0 bytes lie, bit i for byte i of it; the range is read in
// whole blocks of sixteen, no more than a record holds.
template <std::size_t L>
inline std::uint64_t zero_bits(const unsigned char* source) {
  static_assert(L <= 48);
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t bits = 0;
  for (std::size_t block = 0; block * 16 < L; ++block) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + block * 16));
    const auto z = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    bits |= std::uint64_t{z} << (block * 16);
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
inline std::uint64_t zero_bits(const unsigned char* source) {
  // Only the first 0 counts, found eight bytes at a time.
  const std::size_t first = find_byte(source, 0, L, 0);
  return first < L ? std::uint64_t{1} << first : 0;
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
// byte its partner was cut from, and its comma. quoted counts the fields
// written between quotes.
template <std::size_t L>
inline char* store_field(const unsigned char* source, char* out, std::size_t& quoted) {
  constexpr std::uint64_t kPast = L >= 64 ? 0 : ~std::uint64_t{0} << L;
  const auto content = static_cast<std::size_t>(std::countr_zero(zero_bits<L>(source) | kPast));
  if (content == 0) {
    *out = ',';
    return out + 1;
  }
  // Most contents end in a byte that is no lead byte, and need no walk back.
  const bool cut = is_sjis_lead(source[content - 1]) && ends_in_cut_lead_byte(source, content);
  const std::size_t keep = content - (cut ? 1 : 0);
  ++quoted;
  out[0] = '"';
  copy_blocks<L>(source, out + 1);
  out += 1 + keep;
  out[0] = '"';
  out[1] = ',';
  return out + 2;
}

// store_field for a field just made byte by byte (the mark, the date), read
// back byte by byte too: a wide load of bytes stored one at a time waits for
// the stores to drain.
inline char* store_small_field(const unsigned char* field, std::size_t width, char* out,
                               std::size_t& quoted) {
  std::size_t content = 0;
  while (content < width && field[content] != 0) ++content;
  if (content == 0) {
    *out = ',';
    return out + 1;
  }
  const std::size_t keep = content - (ends_in_cut_lead_byte(field, content) ? 1 : 0);
  ++quoted;
  *out++ = '"';
  for (std::size_t i = 0; i < keep; ++i) *out++ = static_cast<char>(field[i]);
  out[0] = '"';
  out[1] = ',';
  return out + 2;
}

// The field of row I of the field map, or of no row.
template <std::size_t K>
inline char* store_line_field(const VelmRecord& record, MarkMode mode, const CommentTable& table,
                              char* out, std::size_t& quoted) {
  constexpr int index = kRowOfField[K];
  if constexpr (index < 0) {
    *out = ',';
    return out + 1;
  } else {
    constexpr FieldMapRow row = kFieldMap[index];
    const unsigned char* source = record.bytes + row.velm_offset;
    if constexpr (row.rule == FieldRule::kMark) {
      unsigned char mark[QUON_WIDTHS[K]] = {};
      mark_to_quon(*source, mode, table, mark);
      return store_small_field(mark, QUON_WIDTHS[K], out, quoted);
    } else if constexpr (row.rule == FieldRule::kDate) {
      unsigned char date[QUON_WIDTHS[K]] = {};
      format_quon_date(source, date);
      return store_small_field(date, QUON_WIDTHS[K], out, quoted);
    } else {
      // Its blocks stay inside the record.
      static_assert(row.velm_offset + block_bytes(row.to_quon_length) <= kVelmRecordSize);
      return store_field<row.to_quon_length>(source, out, quoted);
    }
  }
}

template <std::size_t... K>
inline char* store_line_fields(const VelmRecord& record, MarkMode mode, const CommentTable& table,
                               char* out, std::size_t& quoted, std::index_sequence<K...>) {
  ((out = store_line_field<K>(record, mode, table, out, quoted)), ...);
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
    // A reading of the file takes the line up to its first LF; it may still
    // read, into other fields.
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.bytes);
    const std::size_t first_line = find_byte(bytes, 0, line.length, '\n') + 1;
    QuonFields read_back;
    place->refused_on_reading = parse_quon_line(line.bytes, first_line, read_back) != RESULT_OK;
  }
}

ResultCode quon_fields_to_velm(const char* line, std::size_t size, MarkMode mode,
                               const CommentTable& table, VelmRecord& record, UnitLosses& losses) {
  std::memset(record.bytes, 0, sizeof record.bytes);
  losses.kinds = 0;
  RecordFiller filler{record, losses};
  std::size_t field = 0;
  std::size_t rest = 0;
  if (scan_quon_fields(line, size, filler, field, rest) != RESULT_OK) {
    // A refused line leaves the record all 0: clear what the fields before it
    // put there. Trimming would not change it.
    std::memset(record.bytes, 0, sizeof record.bytes);
    return RESULT_QUON_DATA_ERROR;
  }
  finish_record(filler, mode, table);
  note_line_losses(line, size, filler.quoted, rest, losses);
  return RESULT_OK;
}

bool fill_record_from_plain_line(const char* line, std::size_t size, MarkMode mode,
                                 const CommentTable& table, VelmRecord& record,
                                 UnitLosses& losses) {
#ifdef __SSE2__
  if (size > kPlainLineLimit) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(line);
  LineBits bits;
  if (!find_line_bits(bytes, size, bits)) return false;
  clear_record(record, std::make_index_sequence<sizeof record.bytes / 16>{});
  losses.kinds = 0;
  RecordFiller filler{record, losses};
  if (!take_plain_fields(bytes, size, bits, filler, std::make_index_sequence<kQuonFieldCount>{})) {
    return false;
  }
  finish_record(filler, mode, table);
  // Of the losses of the line's shape only a blank line can be plain; one
  // handed over as it is may hold any number of CR and LF.
  if (size != 0 && (line[0] == '\r' || line[0] == '\n') && is_blank_line(line, size)) {
    losses.note(kLossBlankLine)->field = 0;
  }
  return true;
#else
  (void)line;
  (void)size;
  (void)mode;
  (void)table;
  (void)record;
  (void)losses;
  return false;
#endif
}

std::size_t store_plain_line(const VelmRecord& record, MarkMode mode, const CommentTable& table,
                             char* out) {
  std::size_t quoted = 0;
  char* end = store_line_fields(record, mode, table, out, quoted,
                                std::make_index_sequence<kQuonFieldCount>{});
  std::memcpy(end, kWrittenLineEnd, sizeof kWrittenLineEnd - 1);
  end += sizeof kWrittenLineEnd - 1;
  // Each quoted field brings its two quotes and the line its one LF: a line
  // with more holds a field that may not read back, or an LF to store twice.
  const auto* bytes = reinterpret_cast<const unsigned char*>(out);
  const auto length = static_cast<std::size_t>(end - out);
  if (count_bytes(bytes, 0, length, '"', '\n') != 2 * quoted + 1) return 0;
  return length;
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

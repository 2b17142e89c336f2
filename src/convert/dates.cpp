#include "convert/dates.h"

#include <cstring>

#include "convert/date_parts.h"
#include "formats/velm_record.h"

namespace ruzuda {

namespace {

constexpr unsigned char kWesternEra = '\'';
constexpr unsigned char kDefaultEra = 'H';  // a date text without an era letter is Heisei
constexpr unsigned char kSlash = '/';

constexpr bool is_digit(unsigned char byte) {
  return byte >= '0' && byte <= '9';
}

// The era letters in either case, and the quote of a Western two-digit year.
constexpr bool is_era(unsigned char byte) {
  switch (byte) {
    case 'M':
    case 'm':
    case 'T':
    case 't':
    case 'S':
    case 's':
    case 'H':
    case 'h':
    case kWesternEra:
      return true;
    default:
      return false;
  }
}

void write_two_digits(unsigned value, unsigned char* target) {
  target[0] = static_cast<unsigned char>('0' + value / 10 % 10);
  target[1] = static_cast<unsigned char>('0' + value % 10);
}

}  // namespace

void format_quon_date(const unsigned char* velm_date, unsigned char* quon_date) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < kVelmDateLength && velm_date[i] != 0; ++i) {
    if (i == 0) quon_date[out++] = kWesternEra;
    if (i == 2 || i == 4) quon_date[out++] = kSlash;
    quon_date[out++] = velm_date[i];
  }
}

bool parse_quon_date(const unsigned char* quon_date, unsigned char* velm_date) {
  if (is_date_shape(quon_date)) {
    std::size_t pos = 0;
    unsigned char era = kDefaultEra;
    if (is_era(quon_date[0])) era = quon_date[pos++];
    // The shape guarantees one or two year digits and then a slash.
    std::int16_t year = static_cast<std::int16_t>(quon_date[pos++] - '0');
    if (is_digit(quon_date[pos])) {
      year = static_cast<std::int16_t>(year * 10 + (quon_date[pos++] - '0'));
    }
    write_two_digits(static_cast<unsigned>(era_base_year(year, era)) % 100, velm_date);
    ++pos;
    pos += two_digit_part(quon_date + pos, velm_date + 2);
    two_digit_part(quon_date + pos, velm_date + 4);
    return true;
  }
  if (all_digits(quon_date, 8) && quon_date[0] == '1' && quon_date[1] == '9') {
    // 19YYMMDD: the year within the 1900s, month and day are already two digits each.
    std::memcpy(velm_date, quon_date + 2, kVelmDateLength);
    return true;
  }
  std::memcpy(velm_date, quon_date, kVelmDateLength);
  // No date at all, or six digits and nothing more, are what the record holds.
  return quon_date[0] == 0 ||
         (all_digits(quon_date, kVelmDateLength) && quon_date[kVelmDateLength] == 0);
}

bool is_date_shape(const unsigned char* text) {
  // At most bytes 0 to 7 are looked at, all inside the 9-byte date field.
  std::size_t pos = 0;
  if (is_era(text[pos])) ++pos;
  for (int part = 0; part < 2; ++part) {
    if (!is_digit(text[pos])) return false;
    ++pos;
    if (is_digit(text[pos])) ++pos;
    if (text[pos] != kSlash) return false;
    ++pos;
  }
  return is_digit(text[pos]);
}

bool all_digits(const unsigned char* text, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_digit(text[i])) return false;
  }
  return true;
}

std::int16_t era_base_year(std::int16_t era_year, unsigned char era) {
  std::int16_t base = 1900;
  switch (era) {
    case 'M':
    case 'm':
      base = 1867;
      break;
    case 'T':
    case 't':
      base = 1911;
      break;
    case 'S':
    case 's':
      base = 1925;
      break;
    case 'H':
    case 'h':
      base = 1988;
      break;
    default:
      break;
  }
  return static_cast<std::int16_t>(base + era_year);
}

std::size_t two_digit_part(const unsigned char* text, unsigned char* target) {
  std::size_t taken = 0;
  while (taken < 2 && text[taken] != kSlash) ++taken;
  unsigned value = 0;
  for (std::size_t i = 0; i < taken && is_digit(text[i]); ++i) value = value * 10 + (text[i] - '0');
  write_two_digits(value, target);
  return taken + 1;
}

}  // namespace ruzuda

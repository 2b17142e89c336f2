// Any 9 bytes as a QUON date field, and the first 6 of them as a VELM date, each
// in a buffer of its exact size. Checks both conversions against a plain model
// of the date rules.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "convert/date_parts.h"
#include "convert/dates.h"
#include "formats/velm_record.h"
#include "fuzz_support.h"

namespace {

using namespace ruzuda;

bool digit(unsigned char byte) {
  return byte >= '0' && byte <= '9';
}

int base_year(unsigned char era) {
  switch (era) {
    case 'M':
    case 'm':
      return 1867;
    case 'T':
    case 't':
      return 1911;
    case 'S':
    case 's':
      return 1925;
    case 'H':
    case 'h':
      return 1988;
    default:
      return 1900;  // the quote, and any byte that is no era
  }
}

bool era_or_quote(unsigned char byte) {
  switch (byte) {
    case 'M':
    case 'm':
    case 'T':
    case 't':
    case 'S':
    case 's':
    case 'H':
    case 'h':
    case '\'':
      return true;
    default:
      return false;
  }
}

void two_digits(int value, unsigned char* out) {
  out[0] = static_cast<unsigned char>('0' + value / 10 % 10);
  out[1] = static_cast<unsigned char>('0' + value % 10);
}

// Where the era/slash form puts its parts; false when the text is not in it.
struct Shape {
  std::size_t year;   // first year digit
  std::size_t month;  // first month digit
  std::size_t day;    // first day digit
};

bool date_shape(const unsigned char* text, Shape& shape) {
  std::size_t p = era_or_quote(text[0]) ? 1 : 0;
  shape.year = p;
  if (!digit(text[p])) return false;
  p += digit(text[p + 1]) ? 2 : 1;
  if (text[p++] != '/') return false;
  shape.month = p;
  if (!digit(text[p])) return false;
  p += digit(text[p + 1]) ? 2 : 1;
  if (text[p++] != '/') return false;
  shape.day = p;
  return digit(text[p]);
}

// Digits at the start of at most two bytes before a "/".
int part_value(const unsigned char* text) {
  int value = 0;
  for (std::size_t i = 0; i < 2 && text[i] != '/' && digit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

void model_parse(const unsigned char* text, unsigned char* out) {
  Shape shape;
  if (date_shape(text, shape)) {
    const unsigned char era = shape.year == 1 ? text[0] : 'H';
    int year = text[shape.year] - '0';
    if (digit(text[shape.year + 1])) year = year * 10 + (text[shape.year + 1] - '0');
    two_digits((base_year(era) + year) % 100, out);
    two_digits(part_value(text + shape.month), out + 2);
    two_digits(part_value(text + shape.day), out + 4);
    return;
  }
  bool eight_digits = true;
  for (std::size_t i = 0; i < 8; ++i) eight_digits = eight_digits && digit(text[i]);
  if (eight_digits && text[0] == '1' && text[1] == '9') {
    std::memcpy(out, text + 2, kVelmDateLength);
  } else {
    std::memcpy(out, text, kVelmDateLength);
  }
}

void check_parse(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<unsigned char[]> text(new unsigned char[kQuonDateWidth]());
  if (size != 0) std::memcpy(text.get(), data, size < kQuonDateWidth ? size : kQuonDateWidth);

  unsigned char want[kVelmDateLength];
  model_parse(text.get(), want);

  // Two different fillings: a byte the conversion did not write would show as
  // a difference, even where the filling happens to equal the right value.
  for (const unsigned char stale : {0xAA, 0x55}) {
    std::unique_ptr<unsigned char[]> out(new unsigned char[kVelmDateLength]);
    std::memset(out.get(), stale, kVelmDateLength);
    parse_quon_date(text.get(), out.get());
    FUZZ_REQUIRE(std::memcmp(out.get(), want, kVelmDateLength) == 0);
  }

  Shape shape;
  FUZZ_REQUIRE(is_date_shape(text.get()) == date_shape(text.get(), shape));
  bool digits_so_far = true;
  for (std::size_t n = 0; n <= kQuonDateWidth; ++n) {
    FUZZ_REQUIRE(all_digits(text.get(), n) == digits_so_far);
    if (n < kQuonDateWidth) digits_so_far = digits_so_far && digit(text[n]);
  }
  const auto year = static_cast<std::int16_t>(text[1] % 100);
  FUZZ_REQUIRE(era_base_year(year, text[0]) == base_year(text[0]) + year);
}

void check_format(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<unsigned char[]> velm(new unsigned char[kVelmDateLength]());
  if (size != 0) std::memcpy(velm.get(), data, size < kVelmDateLength ? size : kVelmDateLength);
  std::unique_ptr<unsigned char[]> field(new unsigned char[kQuonDateWidth]());
  format_quon_date(velm.get(), field.get());

  unsigned char want[kQuonDateWidth] = {};
  std::size_t out = 0;
  for (std::size_t i = 0; i < kVelmDateLength && velm[i] != 0; ++i) {
    if (i == 0) want[out++] = '\'';
    if (i == 2 || i == 4) want[out++] = '/';
    want[out++] = velm[i];
  }
  FUZZ_REQUIRE(field[0] == '\'' || ruzuda_fuzz::all_zero(field.get(), kQuonDateWidth));
  FUZZ_REQUIRE(std::memcmp(field.get(), want, kQuonDateWidth) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_parse(data, size);
  check_format(data, size);
  return 0;
}

#pragma once

#include <cstddef>
#include <cstdint>

namespace ruzuda {

inline constexpr std::size_t kQuonDateWidth = 9;

// VELM YYMMDD (6 bytes, ends early at a 0) into 'YY/MM/DD in a zeroed 9-byte field.
void format_quon_date(const unsigned char* velm_date, unsigned char* quon_date);

// QUON date field (9 bytes) into six VELM bytes; always writes all six.
// Returns false when the field holds a text in none of the forms the VELM date
// takes, so that its first six bytes were copied and the rest lost.
bool parse_quon_date(const unsigned char* quon_date, unsigned char* velm_date);

// Optional era letter or quote, 1-2 digits, "/", 1-2 digits, "/", a digit.
bool is_date_shape(const unsigned char* text);

bool all_digits(const unsigned char* text, std::size_t count);

std::int16_t era_base_year(std::int16_t era_year, unsigned char era);

// Up to two bytes before the first "/" as a number, written as two digits.
// Returns the bytes taken plus one for the "/".
std::size_t two_digit_part(const unsigned char* text, unsigned char* target);

}  // namespace ruzuda

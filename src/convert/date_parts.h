#pragma once

#include <cstddef>
#include <cstdint>

namespace ruzuda {

// The steps parse_quon_date takes, each with a rule of its own; declared apart
// from dates.h so that the date tests and the fuzz target can hold each step to
// its rule, while the rest of the engine sees only the two conversions.

// Optional era letter or quote, 1-2 digits, "/", 1-2 digits, "/", a digit.
bool is_date_shape(const unsigned char* text);

bool all_digits(const unsigned char* text, std::size_t count);

std::int16_t era_base_year(std::int16_t era_year, unsigned char era);

// Up to two bytes before the first "/" as a number, written as two digits.
// Returns the bytes taken plus one for the "/".
std::size_t two_digit_part(const unsigned char* text, unsigned char* target);

}  // namespace ruzuda

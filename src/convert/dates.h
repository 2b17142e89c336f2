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

}  // namespace ruzuda

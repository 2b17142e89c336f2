#pragma once

#include <cstddef>

namespace ruzuda {

inline constexpr std::size_t kVelmRecordSize = 768;

// One contact of the VELM file: 768 bytes of byte strings, no numbers.
struct VelmRecord {
  unsigned char bytes[kVelmRecordSize];
};

// Ranges with a meaning of their own; the plain text ranges live in the field map.
inline constexpr std::size_t kVelmDateOffset = 182;  // six digits YYMMDD
inline constexpr std::size_t kVelmDateLength = 6;
inline constexpr std::size_t kVelmMarkOffset = 598;  // letter A..J or 0; 599 is always 0
inline constexpr std::size_t kVelmMarkLength = 2;
inline constexpr std::size_t kVelmPhoneLength = 12;  // each of the three telephone ranges

}  // namespace ruzuda

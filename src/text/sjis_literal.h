#pragma once

#include <cstddef>
#include <string_view>

#include "text/sjis_table.h"

namespace ruzuda {

// A console text in Shift_JIS, converted from its UTF-8 spelling in the source
// while compiling, so that the source stays readable.
template <std::size_t N>
struct SjisText {
  char bytes[N]{};
  std::size_t size = 0;

  constexpr std::string_view view() const { return {bytes, size}; }
  constexpr operator std::string_view() const { return view(); }
};

namespace sjis_detail {

// Not constexpr on purpose: reaching it while compiling a text is a compile
// error that points at the character missing from kSjisTable.
inline void character_not_in_sjis_table() {}

// constexpr, not consteval: only ever reached from sjis_in while compiling,
// and clang 14 refuses a consteval call on sjis_in's own parameters.
constexpr unsigned lookup(char32_t code_point) {
  for (const SjisMapping& row : kSjisTable) {
    if (row.code_point == code_point) return row.bytes;
  }
  character_not_in_sjis_table();
  return 0;
}

}  // namespace sjis_detail

// Converts into a text of capacity Capacity (at least the literal's size), so
// that texts of different lengths can share one table type.
template <std::size_t Capacity, std::size_t N>
consteval SjisText<Capacity> sjis_in(const char8_t (&utf8)[N]) {
  static_assert(Capacity >= N);
  SjisText<Capacity> out;
  std::size_t i = 0;
  while (i + 1 < N) {  // the last element is the literal's terminator
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    char32_t code_point = 0;
    std::size_t length = 1;
    if (lead < 0x80) {
      code_point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      code_point = lead & 0x1F;
      length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
      code_point = lead & 0x0F;
      length = 3;
    } else {
      code_point = lead & 0x07;
      length = 4;
    }
    for (std::size_t k = 1; k < length; ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += length;
    if (code_point < 0x80) {
      out.bytes[out.size++] = static_cast<char>(code_point);
      continue;
    }
    const unsigned bytes = sjis_detail::lookup(code_point);
    if (bytes > 0xFF) out.bytes[out.size++] = static_cast<char>(bytes >> 8);
    out.bytes[out.size++] = static_cast<char>(bytes & 0xFF);
  }
  return out;
}

template <std::size_t N>
consteval SjisText<N> sjis(const char8_t (&utf8)[N]) {
  return sjis_in<N>(utf8);
}

}  // namespace ruzuda

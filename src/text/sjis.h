#pragma once

#include <cstddef>

namespace ruzuda {

// True for the first byte of a double-byte Shift_JIS character. Every walk over
// text pairs such a byte with the one after it.
constexpr bool is_sjis_lead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// True when the last of length bytes is a lead byte whose partner would lie
// past the end, walking the text in characters from its first byte.
constexpr bool ends_in_cut_lead_byte(const unsigned char* text, std::size_t length) {
  // Only the lead-range bytes right before the end need looking at: the byte
  // before them, whatever it is, ends a character, so they pair up from the
  // first of them and the last is left alone when their number is odd.
  std::size_t run = 0;
  while (run < length && is_sjis_lead(text[length - 1 - run])) ++run;
  return run % 2 == 1;
}

}  // namespace ruzuda

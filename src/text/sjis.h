#pragma once

namespace ruzuda {

// True for the first byte of a double-byte Shift_JIS character. Every walk over
// text pairs such a byte with the one after it.
constexpr bool is_sjis_lead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace ruzuda

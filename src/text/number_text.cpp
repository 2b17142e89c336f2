/*
 * Formats through a local digit buffer, so the padding is known before out is written.
 */
#include "text/number_text.h"

#include <charconv>
#include <cstring>

namespace ruzuda {

std::size_t format_right_aligned(std::uint64_t value, std::size_t columns, char* out) {
  char digits[kMaxDecimalDigits];
  const auto length =
      static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  // Guards the unsigned subtraction: 7 in 3 columns gets 2 spaces.
  const std::size_t padding = length < columns ? columns - length : 0;
  std::memset(out, ' ', padding);
  std::memcpy(out + padding, digits, length);
  return padding + length;
}

}  // namespace ruzuda

/*
 * Renders raw field bytes as quoted text, walking them from left to right one Shift_JIS character
 * at a time. Printable ASCII is copied directly; for the rest, the length function says how many
 * bytes belong together and the caller's callback whether they appear as text or as hexadecimal
 * escapes.
 */
#include "text/field_text.h"

#include <cstdio>

#include "text/sjis.h"

namespace ruzuda {
namespace {

constexpr bool is_sjis_trail(unsigned char byte) {
  return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}

constexpr bool is_half_width_katakana(unsigned char byte) {
  return byte >= 0xA1 && byte <= 0xDF;
}

void append_escaped(std::string& text, unsigned char byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02X", byte);
  text += hex;
}

}  // namespace

std::size_t sjis_character_length(const unsigned char* bytes, std::size_t size) {
  if (size == 0) return 0;
  const unsigned char first = bytes[0];
  if (first < 0x80 || is_half_width_katakana(first)) return 1;
  // The size test comes before bytes[1] is read, so a lead byte at the very end gives 0.
  if (is_sjis_lead(first) && size >= 2 && is_sjis_trail(bytes[1])) return 2;
  return 0;
}

std::string quoted_field_text(const unsigned char* bytes, std::size_t size, ShowCharacter show) {
  std::string text = "\"";
  std::string shown;
  std::size_t i = 0;
  while (i < size) {
    const unsigned char byte = bytes[i];
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      text += static_cast<char>(byte);
      ++i;
      continue;
    }
    // ASCII that gets here (a control, the quote, the backslash, 0x7F) has length 0, so show is
    // not asked about it.
    const std::size_t length = byte >= 0x80 ? sjis_character_length(bytes + i, size - i) : 0;
    const std::string_view character(reinterpret_cast<const char*>(bytes + i), length);
    if (length > 0 && show != nullptr && show(character, shown)) {
      text += shown;
      i += length;
      continue;
    }
    // A character no screen shows goes out byte by byte; a lead byte left
    // alone takes only itself, and the next byte is looked at afresh.
    const std::size_t escaped = length > 0 ? length : 1;
    // For 81 41 refused by show, both bytes are escaped, so the trail does not appear as a stray
    // "A".
    for (std::size_t k = 0; k < escaped; ++k) append_escaped(text, bytes[i + k]);
    i += escaped;
  }
  return text + "\"";
}

}  // namespace ruzuda

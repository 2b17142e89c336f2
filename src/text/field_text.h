#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ruzuda {

// Turns one Shift_JIS character of a file (a half-width katakana byte, or a
// lead byte and its trail) into UTF-8 text that the person's screen shows;
// false when it shows none for it (a character the set lacks, a user-defined
// one, a pair no character has). Each front end has its own: the terminal's
// character set, the console's code page, the browser's decoder.
using ShowCharacter = bool (*)(std::string_view sjis, std::string& utf8);

// The bytes of a field as a person can read them in a note, in double quotes:
// printable ASCII as it is (but the quote and the backslash), each Shift_JIS
// character that show turns into text as that text, and every other byte as
// \xNN, so that what no screen shows can still be found in the file. Without
// show only ASCII is shown as text.
std::string quoted_field_text(const unsigned char* bytes, std::size_t size,
                              ShowCharacter show = nullptr);

// The Shift_JIS character that begins at bytes[0] (of size bytes): its length,
// 1 for an ASCII or half-width katakana byte, 2 for a lead byte with a trail,
// 0 for a byte that begins none (a lead byte without its trail, 0x80, 0xA0,
// 0xFD to 0xFF).
std::size_t sjis_character_length(const unsigned char* bytes, std::size_t size);

}  // namespace ruzuda

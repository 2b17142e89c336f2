#include "platform/diagnostics.h"

#include <locale.h>
#include <string.h>

#include "platform/posix/internal.h"

namespace ruzuda {
namespace {

// A character of the private use area, U+E000 to U+F8FF (EE 80 80 to EF A3 BF
// in UTF-8), where code page 932 puts its user-defined characters: each
// screen shows another thing for it, or nothing.
bool is_private_use(std::string_view utf8) {
  if (utf8.size() != 3) return false;
  const auto first = static_cast<unsigned char>(utf8[0]);
  const auto second = static_cast<unsigned char>(utf8[1]);
  return first == 0xEE || (first == 0xEF && second <= 0xA3);
}

}  // namespace

void diagnostic_print(std::string_view line) {
  std::string text = "ruzuda: ";
  text.append(line);
  text.push_back('\n');
  // No one is left to tell that standard error cannot be written.
  write_every_byte(2, text.data(), text.size());
}

std::string diagnostic_words(std::string_view utf8) {
  const std::string character_set = person_character_set();
  std::string words;
  if (character_set == kUtf8CharacterSet ||
      !convert_from_utf8(utf8, character_set.c_str(), words)) {
    return std::string(utf8);
  }
  return words;
}

bool diagnostic_character(std::string_view sjis, std::string& utf8) {
  if (!convert_to_utf8(sjis, kShiftJisCharacterSet, utf8) || is_private_use(utf8)) return false;
  const std::string character_set = person_character_set();
  if (character_set == kUtf8CharacterSet) return true;
  // A set that lacks the character would show "?" for it.
  std::string shown;
  return convert_from_utf8(utf8, character_set.c_str(), shown) &&
         shown.find('?') == std::string::npos;
}

std::string system_error_text(int error_number) {
  // A locale object of its own, so that the process's locale, which decides
  // how every other piece of the program treats bytes, stays as it is.
  const locale_t environment = newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, "", locale_t{});
  if (environment == locale_t{}) return strerror(error_number);
  std::string text = strerror_l(error_number, environment);
  freelocale(environment);
  return text;
}

}  // namespace ruzuda

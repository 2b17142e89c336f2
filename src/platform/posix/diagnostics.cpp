#include "platform/diagnostics.h"

#include <locale.h>
#include <string.h>

#include "platform/posix/internal.h"

namespace ruzuda {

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

#include "platform/advice.h"

#include "text/console_texts.h"

namespace ruzuda {
namespace {

// A file name as a POSIX shell takes it: as it is when it holds nothing the
// shell reads otherwise, else in single quotes.
std::string shell_word(const std::string& name) {
  const bool plain = !name.empty() && name.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_./@%+=:,-") == std::string::npos;
  if (plain) return name;
  std::string word = "'";
  for (const char c : name) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace

Words help_closing_words() {
  return kHelpClosingManPage;
}

std::string shift_jis_copy_command(const std::string& name, const std::string& copy_name,
                                   bool byte_order_mark) {
  // iconv keeps a byte-order mark, which CP932 has no character for.
  const std::string from = shell_word(name);
  return (byte_order_mark ? "tail -c +4 " + from + " | iconv -f UTF-8 -t CP932"
                          : "iconv -f UTF-8 -t CP932 " + from) +
         " > " + shell_word(copy_name);
}

bool notepad_saves_shift_jis() {
  return false;
}

}  // namespace ruzuda

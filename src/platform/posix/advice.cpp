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
                                   TextSet set) {
  const std::string from = shell_word(name);
  std::string command;
  switch (set) {
    case TextSet::kUtf8:
      command = "iconv -f UTF-8 -t CP932 " + from;
      break;
    case TextSet::kUtf8WithByteOrderMark:
      // iconv keeps a UTF-8 byte-order mark, which CP932 has no character for.
      command = "tail -c +4 " + from + " | iconv -f UTF-8 -t CP932";
      break;
    case TextSet::kUtf16:
      // iconv takes the byte order from the mark of UTF-16, and drops it.
      command = "iconv -f UTF-16 -t CP932 " + from;
      break;
  }
  return command + " > " + shell_word(copy_name);
}

// Perl reads the file line by line, each with its LF, so a CR before an LF
// stays as it is; every other byte goes through unchanged.
std::string crlf_copy_command(const std::string& name, const std::string& copy_name) {
  return "perl -pe 's/\\r(?!\\n)/\\r\\n/g' " + shell_word(name) + " > " + shell_word(copy_name);
}

bool notepad_saves_shift_jis() {
  return false;
}

}  // namespace ruzuda

/*
 * Builds expected console output and auxiliary input files as plain strings, mixing shared console
 * texts with literal bytes; the functions keep no state, and text() turns each view into a string
 * that + can join.
 */
#include "support/expected_output.h"

#include <algorithm>

#include "text/console_texts.h"

namespace ruzuda::test {

std::string text(std::string_view bytes) {
  return std::string(bytes);
}

std::string failure_report(int code) {
  // Codes start at 100, which picks the first message; a smaller code would index before the
  // table.
  std::string out = "\n" + text(ERROR_BORDER) + "\n" + text(RESULT_MESSAGES[code - 100]) + "\n" +
                    text(ERROR_BORDER);
  for (std::string_view line : USAGE_BOX) out += "\n" + text(line);
  return out;
}

std::string success_line(std::uint64_t count) {
  const std::string number = std::to_string(count);
  // The min stops the unsigned subtraction from wrapping: 12 gets seven spaces, ten digits get
  // none.
  return "\n" + std::string(9 - std::min<std::size_t>(9, number.size()), ' ') + number +
         text(kSuccessCountSuffix);
}

std::string no_comment_messages() {
  return text(kNoCommentDataMessage) + text(kMarksAsIsMessage);
}

// The escape sequences and the end of the progress line are spelled out here,
// not taken from the console texts, so that every expected output checks them.
std::string progress_start() {
  return "\n\x1b[s";
}

std::string progress_line(int percent) {
  const std::string number = std::to_string(percent);
  return "\x1b[u" + text(kProgressPrefix) +
         std::string(3 - std::min<std::size_t>(3, number.size()), ' ') + number + " % / 100 %)";
}

int shown_percent(std::size_t done, std::size_t total) {
  // Tested first, so 0 of 0 gives 0, not 100.
  if (total == 0) return 0;
  if (done >= total) return 100;
  return static_cast<int>(static_cast<long double>(done) / static_cast<long double>(total) * 100);
}

std::string comment_data() {
  std::string data(800, '\0');
  for (int k = 0; k < 10; ++k) {
    // Entry 3 puts 'D' at 240, 'm' at 242 and '3' at 243.
    data[80 * k] = static_cast<char>('A' + k);
    data[80 * k + 2] = 'm';
    data[80 * k + 3] = static_cast<char>('0' + k);
  }
  return data;
}

std::string interface_block(const std::string& comment_name) {
  std::string block(1022, '\0');
  // Replacing equal lengths keeps 1022 bytes for names up to 492.
  block.replace(530, comment_name.size(), comment_name);
  return block;
}

}  // namespace ruzuda::test

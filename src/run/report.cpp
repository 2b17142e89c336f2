#include "run/report.h"

#include <charconv>
#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "text/console_texts.h"

namespace ruzuda {
namespace {

// The count stands right-aligned in this many columns; a longer number widens the line.
constexpr int kCountColumns = 9;

void print_success_line(Console& console, std::uint64_t record_count) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, record_count).ptr;
  const auto length = static_cast<int>(end - digits);
  console_print(console, "\n");
  for (int column = length; column < kCountColumns; ++column) console_print(console, " ");
  console_print(console, std::string_view(digits, static_cast<std::size_t>(length)));
  console_print(console, kSuccessCountSuffix);
}

void print_line(Console& console, std::string_view line) {
  console_print(console, "\n");
  console_print(console, line);
}

}  // namespace

int report_result(RunState& state, ResultCode code) {
  Console& console = *state.console;
  if (code == RESULT_DONE) {
    print_success_line(console, state.record_count);
    return 0;
  }
  print_line(console, ERROR_BORDER);
  print_line(console, RESULT_MESSAGES[code - kFirstFailureCode]);
  print_line(console, ERROR_BORDER);
  print_usage_box(state);
  return code;
}

void print_usage_box(RunState& state) {
  // No line feed after the last line: the prompt follows it.
  for (std::string_view line : USAGE_BOX) print_line(*state.console, line);
}

}  // namespace ruzuda

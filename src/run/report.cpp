/*
 * Turns a run's result code into its closing console text: a done code gives the count of
 * converted records, any other code its message between two borders.
 */
#include "run/report.h"

#include <cstdint>
#include <string_view>

#include "platform/console.h"
#include "text/console_texts.h"
#include "text/number_text.h"

namespace ruzuda {
namespace {

void print_success_line(Console& console, std::uint64_t record_count) {
  char count[kMaxDecimalDigits];
  // The view below is bounded by the returned length, so the digits need no terminating zero.
  const std::size_t length = format_right_aligned(record_count, kSuccessCountColumns, count);
  console_print(console, "\n");
  console_print(console, std::string_view(count, length));
  console_print(console, kSuccessCountSuffix);
}

// The line feed goes first, so the cursor stays behind the text and whatever prints next must
// start its own line.
void print_line(Console& console, std::string_view line) {
  console_print(console, "\n");
  console_print(console, line);
}

}  // namespace

int report_result(RunState& state, ResultCode code) {
  Console& console = *state.console;
  if (is_done(code)) {
    print_success_line(console, state.conversion.record_count);
    return 0;
  }
  print_line(console, ERROR_BORDER);
  print_line(console, result_message(code));
  print_line(console, ERROR_BORDER);
  print_usage_box(state);
  return code;
}

void print_usage_box(RunState& state) {
  // No line feed after the last line: the prompt follows it.
  for (std::string_view line : USAGE_BOX) print_line(*state.console, line);
}

}  // namespace ruzuda

#include "run/run_driver.h"

#include "convert/conversion_loops.h"
#include "convert/run_state.h"
#include "platform/process.h"
#include "run/command_line.h"
#include "run/main_files.h"
#include "run/operator_choices.h"
#include "run/report.h"
#include "text/console_texts.h"

namespace ruzuda {

int run_program(int argc, const char* const* argv, Console& console, Keyboard& keyboard) {
  ignore_file_size_signal();

  RunState state;
  state.console = &console;
  state.keyboard = &keyboard;
  state.settle_existing_output = ask_append_or_overwrite;

  console_print(console, BANNER);
  ResultCode result = parse_command_line(state, argc, argv);
  if (result == RESULT_OK) result = prepare_files(state);
  if (result == RESULT_OK) {
    result = kConversionLoops[state.direction](state);
    // The files are closed whatever the loop returned; a close failure is
    // reported only when nothing failed before it.
    const ResultCode closing = close_main_files(state);
    if (result == RESULT_DONE && closing != RESULT_OK) result = closing;
  }
  const int status = report_result(state, result);
  console_flush(console);
  return status;
}

}  // namespace ruzuda

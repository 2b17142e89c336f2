#include "run/run_driver.h"

#include <algorithm>

#include "platform/advice.h"
#include "platform/file_stream.h"
#include "platform/language.h"
#include "platform/process.h"
#include "platform/termination.h"
#include "platform/threads.h"
#include "run/command_line.h"
#include "run/conversion_loops.h"
#include "run/conversion_pieces.h"
#include "run/conversion_pipeline.h"
#include "run/diagnosis.h"
#include "run/main_files.h"
#include "run/operator_choices.h"
#include "run/report.h"
#include "run/run_state.h"
#include "text/console_texts.h"

namespace ruzuda {
namespace {

// TRANSLATORS: the argument is the version, as 1.0.
constexpr Words kVersionLine = words("ruzuda %s\n");

// Help and the version are answers of their own: no run, status 0. They are
// for a person even on a pipe (ruzuda --help | less), so they are shown in the
// terminal's character set there too, and on Windows with CR LF line ends.
int answer_request(StandaloneRequest request, RunState& state) {
  console_convert_for_person(*state.console);
  if (request == StandaloneRequest::kVersion) {
    console_print_words(*state.console, say(state.language, kVersionLine, {RUZUDA_VERSION}));
  } else {
    console_print(*state.console, BANNER);
    print_usage_box(state);
    console_print(*state.console, "\n");
    console_print_words(*state.console, in_language(kHelpGuide, state.language));
    console_print_words(*state.console, in_language(help_closing_words(), state.language));
  }
  console_flush(*state.console);
  return 0;
}

}  // namespace

int run_program(int argc, const char* const* argv, Console& console, Keyboard& keyboard) {
  ignore_write_failure_signals();
  install_termination_handlers(console.fd);
  // Until the main files are known not to be standard output, nothing is
  // written there (see prepare_files).
  console_hold(console);

  RunState state;
  state.language = user_language();
  state.console = &console;
  state.keyboard = &keyboard;
  state.settle_existing_output = ask_append_or_overwrite;
  // One processor converts on the run's own thread; more share the work.
  state.conversion_threads = std::min(usable_processor_count(), kMaxConversionThreads);

  const StandaloneRequest request = standalone_request(argc, argv);
  if (request != StandaloneRequest::kNone) return answer_request(request, state);

  console_print(console, BANNER);
  ResultCode result = parse_command_line(state, argc, argv);
  note_failure(state, result, RunPhase::kPreparing);
  if (result == RESULT_OK) {
    result = prepare_files(state);
    note_failure(state, result, RunPhase::kPreparing);
  }
  bool held = false;
  if (result == RESULT_OK) {
    result = run_conversion(state);
    note_failure(state, result, RunPhase::kConverting);
    // From the moment the output is made the run's until its success line is
    // out, a signal waits: a run ended by one has given its output back. An
    // output that cannot be given back (a FIFO, a device) needs no wait, and
    // its last write may wait for its reader as long as that likes.
    held = is_done(result) && stream_gives_back(output_stream(state));
    if (held) hold_termination();
    // The files are closed whatever the loop returned, and the output kept
    // only after a normal end; a close failure is reported only when nothing
    // failed before it.
    const ResultCode closing = close_main_files(state, is_done(result));
    keep_losses_of_kept_units(state);
    if (is_done(result) && is_failure(closing)) {
      result = closing;
      note_failure(state, result, RunPhase::kClosing);
    }
    if (held && !is_done(result)) {
      release_termination();
      held = false;
    }
    note_run_end(state, result);
  }
  const int status = report_result(state, result);
  console_end_line(console);
  console_flush(console);
  if (held) release_termination();
  if (state.key_terminal_open) console_close(state.key_terminal);
  print_notes(state);
  return status;
}

}  // namespace ruzuda

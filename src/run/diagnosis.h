#pragma once

#include "run/run_state.h"
#include "text/result_code.h"

namespace ruzuda {

// Where in the run a failure came up; an open failure while converting is the
// reopening of the output for overwriting.
enum class RunPhase { kPreparing, kConverting, kClosing };

// Notes the line that tells the person at the shell what failed and why:
// "<file name as opened>: <what failed>: <reason>". Called where the failure
// is still at hand (the refused line, the stream's reason), before the files
// are closed. A parameter error (100) gives a line for each argument refused.
void note_failure(RunState& state, ResultCode code, RunPhase phase);

// Notes the warnings of a run's end, which change nothing in its result: bytes
// at the end of the input that were not converted, after a write or close
// failure (code) how much of this run the output keeps, then each kind of
// loss the formats forced on the records written, with its count and first
// place, and a QUON input that looks like UTF-8 text.
void note_run_end(RunState& state, ResultCode code);

// Prints the notes on standard error, each as "ruzuda: " and the note; nothing
// when standard error is a main file.
void print_notes(const RunState& state);

}  // namespace ruzuda

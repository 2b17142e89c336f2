#pragma once

#include "run/run_state.h"
#include "text/result_code.h"

namespace ruzuda {

// Settles the mark mode, asking when comment data was loaded and neither /B
// nor /C answered in advance. Returns 0, or 119 when the input ended first.
ResultCode ask_mark_mode(RunState& state);

// Appends to or overwrites an output file that holds data. Returns 0, 101 or
// 102 (failed reopen), or 119 when the input ended before an answer.
ResultCode ask_append_or_overwrite(RunState& state);

ResultCode reopen_output_for_overwrite(RunState& state);

}  // namespace ruzuda

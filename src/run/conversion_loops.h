#pragma once

#include "run/run_state.h"
#include "text/result_code.h"

namespace ruzuda {

// Everything after the questions of the run, in its direction: has the
// memory of the conversion, settles an output that holds data, saves the
// place of the progress line and converts the input, piece by piece on
// threads where they help, else on the run's own thread. Returns RESULT_DONE
// at the end of the input or the first failure code, never 0.
ResultCode run_conversion(RunState& state);

// Everything after the question and the saved cursor, on the calling thread:
// reads the input in blocks and converts them into the output's buffer.
ResultCode convert_on_one_thread(RunState& state);

}  // namespace ruzuda

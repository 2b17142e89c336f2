#pragma once

#include "run/run_state.h"
#include "text/result_code.h"

namespace ruzuda {

// Prints the success line or the framed message with the usage box, and gives
// the process exit status: 0 after success, else the code itself.
int report_result(RunState& state, ResultCode code);

void print_usage_box(RunState& state);

}  // namespace ruzuda

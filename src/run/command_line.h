#pragma once

#include "convert/run_state.h"
#include "text/result_code.h"

namespace ruzuda {

// Reads the arguments (argv[0] is the program) into the option positions, the
// four file names and the direction. Returns 0 or RESULT_PARAMETER_ERROR; the
// direction is set in both cases.
ResultCode parse_command_line(RunState& state, int argc, const char* const* argv);

}  // namespace ruzuda

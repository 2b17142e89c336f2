#pragma once

#include <string>

#include "run/run_state.h"
#include "text/result_code.h"

namespace ruzuda {

// Reads the arguments (argv[0] is the program) into the option positions, the
// four file names and the direction. Returns 0 or RESULT_PARAMETER_ERROR; the
// direction is set in both cases, and each argument refused is noted in the
// state's parameter_faults.
ResultCode parse_command_line(RunState& state, int argc, const char* const* argv);

// The options as they are written, in table order: "/A /P ...".
std::string option_list();

// What a single argument of the shell's own kind asks for instead of a run.
enum class StandaloneRequest {
  kNone,     // anything else: the arguments are options of a run
  kHelp,     // "--help", "-h" or "/?"
  kVersion,  // "--version"
};

// Looks only at a command line of exactly one argument.
StandaloneRequest standalone_request(int argc, const char* const* argv);

}  // namespace ruzuda

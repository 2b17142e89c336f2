#pragma once

#include "convert/run_state.h"
#include "text/result_code.h"

namespace ruzuda {

// Opens both main files in the modes of the direction, loads the auxiliary
// files, settles the mark mode and prints the start message. On a failure every
// file it opened is closed again. Returns 0, 101..104, 107, 108, 113, 114 or 119.
ResultCode prepare_files(RunState& state);

ResultCode open_velm_file(RunState& state);
ResultCode open_quon_file(RunState& state);

// Closes both main files; 115 when the VELM close failed, else 116 when the
// QUON close failed, else 0.
ResultCode close_main_files(RunState& state);

}  // namespace ruzuda

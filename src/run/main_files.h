#pragma once

#include "run/run_state.h"
#include "text/result_code.h"

namespace ruzuda {

// Opens both main files in the modes of the direction, makes sure the input
// can be read, loads the auxiliary files, settles the mark mode and prints the
// start message. On a failure every file it opened is closed again. Returns 0,
// 101..108, 113, 114 or 119.
ResultCode prepare_files(RunState& state);

// Each opens its file under the name that prepare_files completed.
// Returns 0 or 101.
ResultCode open_velm_file(RunState& state);
// Returns 0, 102, or the input's read code (105, 106) when its first read
// failed; the QUON output is then not opened at all.
ResultCode open_quon_file(RunState& state);

// Closes both main files. The output is kept, as a successful run leaves it,
// when keep_output is set and every close succeeds; else it is given back as
// it was before the run. Returns 115 when the VELM close failed, else 116 when
// the QUON close failed (the output's close includes its replacing), else 0.
ResultCode close_main_files(RunState& state, bool keep_output);

}  // namespace ruzuda

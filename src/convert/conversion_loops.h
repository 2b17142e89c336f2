#pragma once

#include "convert/run_state.h"
#include "text/result_code.h"

namespace ruzuda {

// The two record loops; each returns RESULT_DONE at the end of the input or
// the first failure code, never 0.
ResultCode run_velm_to_quon(RunState& state);
ResultCode run_quon_to_velm(RunState& state);

using ConversionLoop = ResultCode (*)(RunState& state);

// Indexed by Direction.
inline constexpr ConversionLoop kConversionLoops[2] = {run_velm_to_quon, run_quon_to_velm};

ResultCode read_velm_record(RunState& state);
ResultCode read_quon_line(RunState& state);
ResultCode store_quon_line(RunState& state);
ResultCode store_velm_record(RunState& state);
void show_progress(RunState& state);

}  // namespace ruzuda

#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/engine.h"
#include "run/run_state.h"
#include "text/result_code.h"

namespace ruzuda {

// What the loop of one thread and the threads of the pipeline share: the
// options of the run's conversion, the merging of converted units into the
// run as far as the output took them, and the losses of the units the output
// gave back.

// Records of the VELM input that the loop of one thread holds at once, and
// the bytes of QUON input: more than the longest line, so that a line too
// long to hold is found without a line to convert before it.
inline constexpr std::size_t kVelmBlockRecords = 1365;
inline constexpr std::size_t kQuonBlockSize = kQuonLineLimit + 1;
static_assert(kVelmBlockRecords * kVelmRecordSize <= kQuonBlockSize);

// The units the loop of one thread converts in one call.
inline constexpr std::size_t kUnitsPerCall = 1024;

// The options the conversion of a run is given, from the run's choices.
inline ConversionOptions conversion_options(const RunState& state) {
  return {state.direction, state.mark_mode, &state.aux.comment_table};
}

inline FileStream& input_stream(RunState& state) {
  return state.direction == VELM_TO_QUON ? state.velm_stream : state.quon_stream;
}

inline FileStream& output_stream(RunState& state) {
  return state.direction == VELM_TO_QUON ? state.quon_stream : state.velm_stream;
}

// The result of a failed write to the run's output file.
inline ResultCode output_write_error(const RunState& state) {
  return state.direction == VELM_TO_QUON ? RESULT_QUON_WRITE_ERROR : RESULT_VELM_WRITE_ERROR;
}

// The result of a failed read of the run's input file.
inline ResultCode input_read_error(const RunState& state) {
  return state.direction == VELM_TO_QUON ? RESULT_VELM_READ_ERROR : RESULT_QUON_READ_ERROR;
}

// Has the input's block, for the loop of one thread and the reading of
// lines, before the output is settled: a run short of that memory ends before
// anything is changed. False with the input's error set.
bool reserve_input_block(RunState& state);

// Merges the first taken units of a piece converted into piece with log,
// which the output took, into the run in input order: the losses and what
// the input's end was, then for each unit its bytes done, the count and a
// redraw of the progress line, the redraws that show one text together.
void merge_units(RunState& state, const ConversionState& piece, const UnitLog& log,
                 std::size_t taken);

// After the output was closed: the losses are told only of the units the
// output file kept, those a failed flush cut back or never wrote taken away.
void keep_losses_of_kept_units(RunState& state);

}  // namespace ruzuda

#pragma once

#include <cstddef>
#include <cstdint>

#include "run/run_state.h"
#include "platform/file_stream.h"
#include "text/result_code.h"

namespace ruzuda {

// The two record loops; each returns RESULT_DONE at the end of the input or
// the first failure code, never 0.
ResultCode run_velm_to_quon(RunState& state);
ResultCode run_quon_to_velm(RunState& state);

using ConversionLoop = ResultCode (*)(RunState& state);

// Indexed by Direction.
inline constexpr ConversionLoop kConversionLoops[2] = {run_velm_to_quon, run_quon_to_velm};

// Everything after the question and the saved cursor, record by record on
// the calling thread, in the run's direction.
ResultCode convert_on_one_thread(RunState& state);

ResultCode read_velm_record(RunState& state);
ResultCode read_quon_line(RunState& state);
ResultCode store_quon_line(RunState& state);
ResultCode store_velm_record(RunState& state);
void show_progress(RunState& state);

// Writes one converted unit (a line or a record) to output as one whole unit;
// once the stream took it, accounts for it. Returns 0, or failure when the
// stream refused the unit.
ResultCode store_unit(RunState& state, FileStream& output, const void* data, std::size_t size,
                      std::int64_t input_bytes, ResultCode failure);

// Counts the losses of the unit just written, the run's record_count-th.
void count_unit_losses(RunState& state);

// Accounts for a record whose output the stream took: adds input_bytes to the
// bytes done, counts the record and redraws the progress line.
void account_record(RunState& state, std::int64_t input_bytes);

// Accounts for count records taken one after the other, record k having read
// the bytes up to input_ends[k] (from where the first began), exactly as
// count calls of account_record would: the same bytes done, count and
// progress lines. The lines that repeat the one before go to the console
// together. With input_ends null each record read record_bytes.
void account_records(RunState& state, const std::size_t* input_ends, std::int64_t record_bytes,
                     std::size_t count);

}  // namespace ruzuda

#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_stream.h"
#include "run/run_state.h"
#include "text/result_code.h"

namespace ruzuda {

// Everything after the questions of the run, in its direction: settles an
// output that holds data, saves the place of the progress line and converts
// the input, record by record or piece by piece on threads. Returns
// RESULT_DONE at the end of the input or the first failure code, never 0.
ResultCode run_conversion(RunState& state);

// Everything after the question and the saved cursor, record by record on
// the calling thread, in the run's direction.
ResultCode convert_on_one_thread(RunState& state);

// Reads the next QUON line into state.in_line. Returns 0, RESULT_DONE at the
// end of the lines, or the failure of the read or of a line too long.
ResultCode read_quon_line(RunState& state);

// Writes one converted unit (a line or a record) to output as one whole unit;
// once the stream took it, accounts for it and redraws the progress line.
// Returns 0, or failure when the stream refused the unit.
ResultCode store_unit(RunState& state, FileStream& output, const void* data, std::size_t size,
                      std::int64_t input_bytes, ResultCode failure);

// Accounts for count records taken one after the other, record k having read
// the bytes up to input_ends[k] (from where the first began), exactly as
// count calls of store_unit would: the same bytes done, count and progress
// lines; their losses are not counted here. The lines that repeat the one
// before go to the console together. With input_ends null each record read
// record_bytes.
void account_records(RunState& state, const std::size_t* input_ends, std::int64_t record_bytes,
                     std::size_t count);

}  // namespace ruzuda

#include "run/conversion_loops.h"

#include <algorithm>
#include <cstring>

#include "platform/console.h"
#include "platform/file_stream.h"
#include "run/conversion_pieces.h"
#include "run/conversion_pipeline.h"

namespace ruzuda {
namespace {

// An output that held data when it was opened is appended to or overwritten
// as the operator chooses, before anything is read.
ResultCode settle_existing_output(RunState& state) {
  const std::int64_t size = state.direction == VELM_TO_QUON ? state.quon_size : state.velm_size;
  if (size == 0 || state.settle_existing_output == nullptr) return RESULT_OK;
  return state.settle_existing_output(state);
}

// The progress line is drawn from here on, at the start of a fresh line.
void save_progress_position(RunState& state) {
  console_print(*state.console, "\n");
  console_print(*state.console, kSaveCursor);
  state.conversion.progress_lead = kRestoreCursor;
}

// The input's bytes held in its block, [begin, end), and whether it has ended.
struct Block {
  unsigned char* bytes = nullptr;
  std::size_t capacity = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  bool ended = false;
};

// Moves what is held to the front and reads what one read gives behind it.
// Returns 0, or the read's failure.
ResultCode read_more(RunState& state, Block& block) {
  if (block.begin > 0) {
    std::memmove(block.bytes, block.bytes + block.begin, block.end - block.begin);
    block.end -= block.begin;
    block.begin = 0;
  }
  FileStream& input = input_stream(state);
  const std::size_t got =
      stream_read_some(input, block.bytes + block.end, block.capacity - block.end);
  if (stream_error(input)) return input_read_error(state);
  if (got == 0) block.ended = true;
  block.end += got;
  return RESULT_OK;
}

}  // namespace

ResultCode run_conversion(RunState& state) {
  // The memory of the conversion is had before the output may be emptied.
  if (!reserve_input_block(state)) return input_read_error(state);
  const ResultCode result = settle_existing_output(state);
  if (result != RESULT_OK) return result;
  save_progress_position(state);
  // Threads convert when there are processors for them and the input is a
  // plain file. A read from a pipe or a FIFO may wait for its writer as long
  // as that likes, and a reading thread waiting there would hold up the end
  // of a run that has already failed; such an input is converted here.
  ResultCode pipelined = RESULT_OK;
  if (state.conversion_threads > 1 && stream_is_regular_file(input_stream(state)) &&
      run_pipelined(state, pipelined)) {
    return pipelined;
  }
  return convert_on_one_thread(state);
}

ResultCode convert_on_one_thread(RunState& state) {
  const ConversionOptions options = conversion_options(state);
  FileStream& output = output_stream(state);
  Block block;
  block.bytes = reinterpret_cast<unsigned char*>(stream_block(input_stream(state)));
  // Whole records, or more than the longest line.
  block.capacity =
      state.direction == VELM_TO_QUON ? kVelmBlockRecords * kVelmRecordSize : kQuonBlockSize;
  std::size_t input_ends[kUnitsPerCall];
  std::size_t output_ends[kUnitsPerCall];
  std::uint8_t loss_kinds[kUnitsPerCall];
  UnitLog log{input_ends, output_ends, loss_kinds, 0, 0};
  ConversionState piece;
  for (;;) {
    std::size_t room = 0;
    std::size_t room_units = 0;
    unsigned char* at =
        reinterpret_cast<unsigned char*>(stream_unit_room(output, room, room_units));
    if (stream_error(output)) return output_write_error(state);
    if (room_units == 0) {
      stream_flush(output);
      continue;
    }
    // Each call converts straight into the output's buffer, one piece of the
    // input after the other.
    log.capacity = std::min(kUnitsPerCall, room_units);
    start_piece(piece, log, state.conversion.record_count);
    const UnitsConverted done = convert_piece(options, piece, log, block.bytes + block.begin,
                                              block.end - block.begin, block.ended, at, room);
    stream_add_units(output, output_ends, log.units);
    merge_units(state, piece, log, log.units);
    block.begin += done.consumed;
    if (done.result != RESULT_OK) return done.result;
    if (done.units > 0 || done.consumed > 0) continue;
    // Nothing converted: the input held no whole unit, or the output's room
    // could not take the next one. The input is read on first while it can
    // be; a block full of input always holds a unit.
    if (!block.ended && (block.begin > 0 || block.end < block.capacity)) {
      const ResultCode result = read_more(state, block);
      if (result != RESULT_OK) return result;
      continue;
    }
    stream_flush(output);
  }
}

}  // namespace ruzuda

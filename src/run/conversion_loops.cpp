#include "run/conversion_loops.h"

#include "convert/engine.h"
#include "platform/console.h"
#include "platform/file_stream.h"
#include "run/conversion_pipeline.h"
#include "text/console_texts.h"

namespace ruzuda {
namespace {

// An output that held data when it was opened is appended to or overwritten
// as the operator chooses, before anything is read.
ResultCode settle_existing_output(RunState& state, std::int64_t output_size) {
  if (output_size == 0 || state.settle_existing_output == nullptr) return RESULT_OK;
  return state.settle_existing_output(state);
}

// The progress line is drawn from here on, at the start of a fresh line.
void save_progress_position(RunState& state) {
  console_print(*state.console, "\n");
  console_print(*state.console, kSaveCursor);
  state.progress_lead = kRestoreCursor;
}

// Threads convert when there are processors for them and the input is a
// plain file. A read from a pipe or a FIFO may wait for its writer as long as
// that likes, and a reading thread waiting there would hold up the end of a
// run that has already failed; such an input is converted on this thread.
ResultCode convert_the_input(RunState& state, const FileStream& input) {
  if (state.conversion_threads > 1 && stream_is_regular_file(input)) return run_pipelined(state);
  return convert_on_one_thread(state);
}

ResultCode run_velm_to_quon(RunState& state) {
  const ResultCode result = settle_existing_output(state, state.quon_size);
  if (result != RESULT_OK) return result;
  save_progress_position(state);
  return convert_the_input(state, state.velm_stream);
}

ResultCode run_quon_to_velm(RunState& state) {
  // Lines that span the input's buffer refills are put together in room had
  // here, before the output may be emptied, and not part way through.
  if (!stream_reserve_line(state.quon_stream, kQuonLineLimit)) return RESULT_QUON_READ_ERROR;
  const ResultCode result = settle_existing_output(state, state.velm_size);
  if (result != RESULT_OK) return result;
  save_progress_position(state);
  return convert_the_input(state, state.quon_stream);
}

ResultCode read_velm_record(RunState& state) {
  const std::size_t got = stream_read(state.velm_stream, state.record.bytes, kVelmRecordSize);
  if (stream_error(state.velm_stream)) return RESULT_VELM_READ_ERROR;
  // A piece shorter than a record at the end of the file is not a record.
  if (stream_eof(state.velm_stream)) {
    state.unconverted_tail = got;
    return RESULT_DONE;
  }
  return RESULT_OK;
}

void redraw_progress(RunState& state) {
  console_redraw(*state.console, state.progress_text);
}

}  // namespace

ResultCode run_conversion(RunState& state) {
  return state.direction == VELM_TO_QUON ? run_velm_to_quon(state) : run_quon_to_velm(state);
}

ResultCode convert_on_one_thread(RunState& state) {
  const ConversionOptions options = conversion_options(state);
  ResultCode result = RESULT_OK;
  if (state.direction == VELM_TO_QUON) {
    for (;;) {
      result = read_velm_record(state);
      if (result != RESULT_OK) return result;
      convert_record(options, state);
      result = store_unit(state, state.quon_stream, state.line.bytes, state.line.length,
                          static_cast<std::int64_t>(kVelmRecordSize), RESULT_QUON_WRITE_ERROR);
      if (result != RESULT_OK) return result;
    }
  }
  for (;;) {
    result = read_quon_line(state);
    if (result != RESULT_OK) return result;
    result = convert_line(options, state);
    if (result != RESULT_OK) return result;
    // The bytes the line occupies in the file, through its line feed, also
    // those after a NUL inside it.
    result = store_unit(state, state.velm_stream, state.record.bytes, kVelmRecordSize,
                        static_cast<std::int64_t>(state.in_line_length), RESULT_VELM_WRITE_ERROR);
    if (result != RESULT_OK) return result;
  }
}

ResultCode read_quon_line(RunState& state) {
  const char* data = nullptr;
  const std::size_t length = stream_read_line(state.quon_stream, data, kQuonLineLimit);
  if (stream_error(state.quon_stream)) return RESULT_QUON_READ_ERROR;
  if (stream_line_too_long(state.quon_stream)) {
    // Nothing of the line is held; the line read before it is no longer
    // there either, so the report must not look at it.
    state.in_line = data;
    state.in_line_length = length;
    return RESULT_QUON_DATA_ERROR;
  }
  if (length == 0) return RESULT_DONE;
  if (data[length - 1] != '\n') {
    switch (final_fragment_kind(data, length)) {
      case FinalFragment::kLine:
        break;
      case FinalFragment::kNotData:
        state.unconverted_tail = length;
        return RESULT_DONE;
      case FinalFragment::kEndOfFileMark:
        return RESULT_DONE;
    }
  }
  state.in_line = data;
  state.in_line_length = length;
  // Only the first lines are looked at, in the order they are read.
  if (state.utf8_probe.lines < kUtf8ProbeLines) {
    probe_utf8_line(state.utf8_probe, reinterpret_cast<const unsigned char*>(data), length);
  }
  return RESULT_OK;
}

ResultCode store_unit(RunState& state, FileStream& output, const void* data, std::size_t size,
                      std::int64_t input_bytes, ResultCode failure) {
  stream_write(output, data, size);
  if (stream_error(output)) return failure;
  account_unit(state, input_bytes);
  redraw_progress(state);
  return RESULT_OK;
}

void account_records(RunState& state, const std::size_t* input_ends, std::int64_t record_bytes,
                     std::size_t count) {
  const std::int64_t start = state.bytes_done;
  const auto done_after = [&](std::size_t k) {
    return start + (input_ends ? static_cast<std::int64_t>(input_ends[k])
                               : static_cast<std::int64_t>(k + 1) * record_bytes);
  };
  std::size_t k = 0;
  while (k < count) {
    // The records from k on that stay short of the next change of the
    // percentage each redraw the text now shown.
    std::size_t same = k;
    while (same < count && done_after(same) < state.next_progress_at) ++same;
    if (same > k) {
      state.bytes_done = done_after(same - 1);
      state.record_count += same - k;
      console_redraw_repeated(*state.console, state.progress_text, same - k);
      k = same;
    }
    if (k < count) {
      state.bytes_done = done_after(k);
      ++state.record_count;
      update_progress(state);
      redraw_progress(state);
      ++k;
    }
  }
}

}  // namespace ruzuda

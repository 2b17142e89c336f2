#include "run/conversion_loops.h"

#include "run/conversion_pipeline.h"
#include "convert/field_map.h"
#include "convert/progress.h"
#include "platform/console.h"
#include "platform/file_stream.h"
#include "text/console_texts.h"
#include "text/number_text.h"
#include "text/utf8_probe.h"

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
}

// A final line without its line feed is still a contact when it starts as a
// QUON line does; anything else there (an end-of-file mark, padding, a lone
// CR) is not data.
bool is_final_fragment_a_line(const char* data) {
  return data[0] == '"' || data[0] == ',';
}

// The end-of-file mark of a text file, alone after the last line, is no data
// that was left out.
bool is_end_of_file_mark(const char* data, std::size_t length) {
  return length == 1 && data[0] == '\x1a';
}

// The percentage stands right-aligned in three columns.
constexpr std::size_t kPercentColumns = 3;

void build_progress_text(RunState& state, int percent) {
  char digits[kMaxDecimalDigits];
  const std::size_t length =
      format_right_aligned(static_cast<std::uint64_t>(percent), kPercentColumns, digits);
  std::string& text = state.progress_text;
  text.clear();
  text.append(kRestoreCursor);
  text.append(kProgressPrefix.view());
  text.append(digits, length);
  text.append(kProgressSuffix);
  state.shown_percent = percent;
}

}  // namespace

namespace {

// Threads convert when there are processors for them and the input is a
// plain file. A read from a pipe or a FIFO may wait for its writer as long as
// that likes, and a reading thread waiting there would hold up the end of a
// run that has already failed; such an input is converted on this thread.
ResultCode convert_the_input(RunState& state, const FileStream& input) {
  if (state.conversion_threads > 1 && stream_is_regular_file(input)) return run_pipelined(state);
  return convert_on_one_thread(state);
}

}  // namespace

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

ResultCode convert_on_one_thread(RunState& state) {
  ResultCode result = RESULT_OK;
  if (state.direction == VELM_TO_QUON) {
    for (;;) {
      result = read_velm_record(state);
      if (result != RESULT_OK) return result;
      velm_to_quon_fields(state.record, state.mark_mode, state.aux.comment_table, state.fields,
                          state.line, state.unit_losses);
      result = store_quon_line(state);
      if (result != RESULT_OK) return result;
      count_unit_losses(state);
    }
  }
  for (;;) {
    result = read_quon_line(state);
    if (result != RESULT_OK) return result;
    result = quon_fields_to_velm(state.in_line, state.in_line_length, state.mark_mode,
                                 state.aux.comment_table, state.record, state.unit_losses);
    if (result != RESULT_OK) return result;
    result = store_velm_record(state);
    if (result != RESULT_OK) return result;
    count_unit_losses(state);
  }
}

void count_unit_losses(RunState& state) {
  if (state.unit_losses.kinds != 0) {
    add_unit_losses(state.losses, state.unit_losses, state.record_count - 1);
  }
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
  if (data[length - 1] != '\n' && !is_final_fragment_a_line(data)) {
    if (!is_end_of_file_mark(data, length)) state.unconverted_tail = length;
    return RESULT_DONE;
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
  account_record(state, input_bytes);
  return RESULT_OK;
}

void account_record(RunState& state, std::int64_t input_bytes) {
  state.bytes_done += input_bytes;
  ++state.record_count;
  show_progress(state);
}

ResultCode store_quon_line(RunState& state) {
  return store_unit(state, state.quon_stream, state.line.bytes, state.line.length,
                    static_cast<std::int64_t>(kVelmRecordSize), RESULT_QUON_WRITE_ERROR);
}

ResultCode store_velm_record(RunState& state) {
  // The bytes the line occupies in the file, through its line feed, also
  // those after a NUL inside it.
  return store_unit(state, state.velm_stream, state.record.bytes, kVelmRecordSize,
                    static_cast<std::int64_t>(state.in_line_length), RESULT_VELM_WRITE_ERROR);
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
      show_progress(state);
      ++k;
    }
  }
}

void show_progress(RunState& state) {
  // The percentage changes at most 101 times a run; it is computed, and its
  // text rebuilt, only when the bytes done reach the next change.
  if (state.bytes_done >= state.next_progress_at) {
    const int percent = progress_percent(state.bytes_done, state.progress_total);
    if (percent != state.shown_percent) build_progress_text(state, percent);
    state.next_progress_at = next_progress_change(state.bytes_done, percent, state.progress_total);
  }
  console_redraw(*state.console, state.progress_text);
}

}  // namespace ruzuda

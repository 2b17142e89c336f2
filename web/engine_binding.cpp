// The conversion for the page: one run at a time over fixed buffers that the
// worker fills from the input file and empties into the result, each slice
// converted by the engine, which takes the program's decisions at the ends of
// the input. What is left here is the page's side: the buffers, the report
// and the notes as text for the page to show.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/conversion_options.h"
#include "convert/conversion_state.h"
#include "convert/engine.h"
#include "convert/fault_notes.h"
#include "convert/loss_warnings.h"
#include "convert/losses.h"
#include "formats/comment_table.h"
#include "formats/quon_line.h"
#include "text/console_texts.h"
#include "text/end_of_file_mark.h"
#include "text/number_text.h"
#include "text/result_code.h"

namespace ruzuda {
namespace {

// The worker hands the input over as it reads it; a QUON line not yet ended
// waits in front of the bytes that follow, so the buffer holds both.
constexpr std::size_t kInputSlice = std::size_t{1} << 20;
constexpr std::size_t kInputCapacity = kQuonLineLimit + kInputSlice;
constexpr std::size_t kOutputCapacity = std::size_t{4} << 20;
// Room for the longest unit, so that every call converts one when it is held.
static_assert(kOutputCapacity >= kMaxUnitOutputSize);

constexpr std::size_t kCommentDataSize = kCommentEntryCount * kCommentEntrySize;
constexpr std::size_t kNameCapacity = 1024;
constexpr std::size_t kReportCapacity = 512;
constexpr std::size_t kNotesCapacity = 4 * kNameCapacity;

// The notes are English until the page hands over the language it shows.
constexpr Language kPageLanguage = Language::kEnglish;

struct PageRun {
  ConversionOptions options;
  ConversionState state;
  CommentTable comment_table{};
  ResultCode result = RESULT_OK;

  unsigned char input[kInputCapacity];
  std::size_t held_begin = 0;  // the bytes not yet converted are [held_begin, held_end)
  std::size_t held_end = 0;
  unsigned char output[kOutputCapacity];
  std::size_t output_length = 0;

  unsigned char comment_data[kCommentDataSize];
  char input_name[kNameCapacity];
  char comment_name[kNameCapacity];
  char reason[kNameCapacity];    // why the browser could not read the input
  char report[kReportCapacity];  // Shift_JIS, as the console shows it
  char notes[kNotesCapacity];    // UTF-8, one line each
  std::size_t notes_length = 0;
};

PageRun run;

// Adds the note "name: text" as a line of its own, as far as there is room.
void add_note(const char* name, std::string_view text) {
  const std::size_t room = kNotesCapacity - run.notes_length;
  const int length = std::snprintf(run.notes + run.notes_length, room, "%s: %.*s\n", name,
                                   static_cast<int>(text.size()), text.data());
  if (length > 0) run.notes_length += std::min(static_cast<std::size_t>(length), room - 1);
}

// The program's report without the usage box, which is about its command line.
void set_report(ResultCode code) {
  if (code == RESULT_DONE) {
    char count[kMaxDecimalDigits];
    const std::size_t length =
        format_right_aligned(run.state.record_count, kSuccessCountColumns, count);
    const std::string_view suffix = kSuccessCountSuffix.view();
    std::snprintf(run.report, kReportCapacity, "%.*s%.*s", static_cast<int>(length), count,
                  static_cast<int>(suffix.size()), suffix.data());
    return;
  }
  const std::string_view border = ERROR_BORDER.view();
  const std::string_view message = result_message(code);
  std::snprintf(run.report, kReportCapacity, "%.*s\n%.*s\n%.*s\n", static_cast<int>(border.size()),
                border.data(), static_cast<int>(message.size()), message.data(),
                static_cast<int>(border.size()), border.data());
}

ResultCode finish(ResultCode code) {
  run.result = code;
  set_report(code);
  return code;
}

// The warnings of a run's end, after what failed: the bytes at the end of the
// input that were no whole unit, then each kind of loss with its first place.
ResultCode finish_conversion(ResultCode code) {
  if (run.state.unconverted_tail > 0) {
    add_note(run.input_name, say(kPageLanguage, kWarningPrefix) +
                                 unconverted_tail_warning(kPageLanguage, run.options.direction,
                                                          run.state.unconverted_tail));
  }
  for (std::size_t kind = 0; kind < kLossKindCount; ++kind) {
    const LossTally& tally = run.state.losses.kinds[kind];
    if (tally.units > 0) {
      add_note(run.input_name, "warning: " + loss_warning(static_cast<LossKind>(kind), tally));
    }
  }
  return finish(code);
}

}  // namespace
}  // namespace ruzuda

using namespace ruzuda;

extern "C" {

// Buffers the worker writes before ruzuda_web_begin: the input file's name,
// the comment data file's name (UTF-8, NUL-terminated, at most
// ruzuda_web_name_capacity bytes) and the comment data's first bytes (at most
// ruzuda_web_comment_capacity; only those count, as for the program).
EMSCRIPTEN_KEEPALIVE char* ruzuda_web_input_name() {
  return run.input_name;
}
EMSCRIPTEN_KEEPALIVE char* ruzuda_web_comment_name() {
  return run.comment_name;
}
EMSCRIPTEN_KEEPALIVE unsigned char* ruzuda_web_comment_data() {
  return run.comment_data;
}
EMSCRIPTEN_KEEPALIVE std::size_t ruzuda_web_name_capacity() {
  return kNameCapacity;
}
EMSCRIPTEN_KEEPALIVE std::size_t ruzuda_web_comment_capacity() {
  return kCommentDataSize;
}

// Starts a run: direction 0 reads VELM and writes QUON, 1 the other way; marks
// 1 converts the classification marks through the comment data, which is
// given as comment_size bytes (negative: no comment data, marks unchanged).
// Returns 0, or 113 when the comment data is not ten valid entries; the report
// and notes then tell why.
EMSCRIPTEN_KEEPALIVE int ruzuda_web_begin(int direction, int marks, double comment_size,
                                          double input_size) {
  run.options.direction = direction == QUON_TO_VELM ? QUON_TO_VELM : VELM_TO_QUON;
  run.options.mark_mode = MARK_AS_IS;
  run.options.comment_table = &run.comment_table;
  run.state = ConversionState{};
  run.state.progress_total = static_cast<std::int64_t>(input_size);
  // The percentage before the first unit, as the program shows it at the start.
  update_progress(run.state);
  run.result = RESULT_OK;
  run.held_begin = run.held_end = 0;
  run.output_length = 0;
  run.report[0] = '\0';
  run.notes[0] = '\0';
  run.notes_length = 0;
  run.comment_table = CommentTable{};
  if (comment_size < 0) return RESULT_OK;
  // Entries the data does not reach stay zero and fail the letter check.
  const std::size_t bytes = std::min(static_cast<std::size_t>(comment_size), kCommentDataSize);
  for (std::size_t k = 0; k < kCommentEntryCount; ++k) {
    const std::size_t start = k * kCommentEntrySize;
    if (start < bytes) {
      std::memcpy(run.comment_table[k].bytes, run.comment_data + start,
                  std::min(kCommentEntrySize, bytes - start));
    }
  }
  if (validate_comment_table(run.comment_table) != RESULT_OK) {
    add_note(run.comment_name, comment_data_refusal(kPageLanguage, run.comment_table, bytes));
    return finish(RESULT_COMMENT_DATA_ERROR);
  }
  run.options.mark_mode = marks == MARK_CONVERT ? MARK_CONVERT : MARK_AS_IS;
  return RESULT_OK;
}

// Where the next input bytes go, and how many fit there now.
EMSCRIPTEN_KEEPALIVE unsigned char* ruzuda_web_input_room() {
  if (run.held_begin > 0) {
    std::memmove(run.input, run.input + run.held_begin, run.held_end - run.held_begin);
    run.held_end -= run.held_begin;
    run.held_begin = 0;
  }
  return run.input + run.held_end;
}
EMSCRIPTEN_KEEPALIVE std::size_t ruzuda_web_input_room_size() {
  return kInputCapacity - run.held_end;
}

// Converts what is held after added more bytes were written at the input room,
// into a fresh output (the previous one must have been taken). input_ended
// says that the file has no more bytes. Returns 0 when it wants the output
// taken or more input, -1 when the run is done, or the failure code.
EMSCRIPTEN_KEEPALIVE int ruzuda_web_convert(std::size_t added, int input_ended) {
  if (run.result != RESULT_OK) return run.result;
  run.held_end += std::min(added, kInputCapacity - run.held_end);
  const UnitsConverted done =
      convert_units(run.options, run.state, run.input + run.held_begin,
                    run.held_end - run.held_begin, input_ended != 0, run.output, kOutputCapacity);
  run.held_begin += done.consumed;
  run.output_length = done.produced;
  if (done.result == RESULT_QUON_DATA_ERROR) {
    // Every line before the refused one became a record. Of a line over the
    // limit nothing is held, and every line that is held has its bytes.
    const bool too_long = run.state.in_line_length == 0;
    add_note(run.input_name, quon_line_refusal(run.state.record_count + 1, run.state.in_line,
                                               run.state.in_line_length, too_long));
  }
  return done.result == RESULT_OK ? RESULT_OK : finish_conversion(done.result);
}

// Ends the run when the browser could not read the input further, for the
// reason written at ruzuda_web_reason (the browser's words, UTF-8, as a name
// is). Returns 105 or 106, as a failed read of that file ends the program's run.
EMSCRIPTEN_KEEPALIVE char* ruzuda_web_reason() {
  return run.reason;
}
EMSCRIPTEN_KEEPALIVE int ruzuda_web_input_failed() {
  const bool velm = run.options.direction == VELM_TO_QUON;
  add_note(run.input_name,
           std::string(velm ? "cannot read the VELM file: " : "cannot read the QUON file: ") +
               run.reason);
  return finish_conversion(velm ? RESULT_VELM_READ_ERROR : RESULT_QUON_READ_ERROR);
}

EMSCRIPTEN_KEEPALIVE const unsigned char* ruzuda_web_output() {
  return run.output;
}
EMSCRIPTEN_KEEPALIVE std::size_t ruzuda_web_output_length() {
  return run.output_length;
}

// The records or lines converted so far, and the percentage that the
// program's progress line shows after them.
EMSCRIPTEN_KEEPALIVE double ruzuda_web_count() {
  return static_cast<double>(run.state.record_count);
}
EMSCRIPTEN_KEEPALIVE int ruzuda_web_percent() {
  return run.state.shown_percent;
}

// At the end of a run: the report as the program shows it (the success line
// with the count, or the framed message of the failure), in Shift_JIS, and
// the lines that tell what failed or what was left out, in UTF-8.
EMSCRIPTEN_KEEPALIVE const char* ruzuda_web_report() {
  return run.report;
}
EMSCRIPTEN_KEEPALIVE const char* ruzuda_web_notes() {
  return run.notes;
}

// How many bytes of an existing output of size bytes, ending in last_byte,
// stay in front of what the run appends: a QUON file is appended to as text,
// which takes away a final end-of-file mark; a VELM file keeps every byte.
// Only the last byte decides, so the bytes before it are kept as they are.
EMSCRIPTEN_KEEPALIVE double ruzuda_web_existing_kept(int direction, double size, int last_byte) {
  if (direction != VELM_TO_QUON || size <= 0) return size;
  // The last byte alone, as a file of one byte: a size past what size_t holds
  // here (32 bits) never passes through it.
  const auto last = static_cast<unsigned char>(last_byte);
  return size - 1 + static_cast<double>(size_before_final_mark(1, last));
}

}  // extern "C"

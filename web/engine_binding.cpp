// The conversion for the page: one run at a time over fixed buffers that the
// worker fills from the input file and empties into the result. It takes the
// same decisions at the ends of the input as the program: a VELM tail that is
// not a record, a final QUON line without its line feed, a lone final 0x1A, a
// line over the limit. Nothing here knows of files, the console or the page.
//
// Everything below the extern "C" functions calls today's pure functions of
// the core; the functions themselves are the page's interface and stay as
// they are when the core moves into a library of its own.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "convert/field_map.h"
#include "convert/progress.h"
#include "convert/run_state.h"
#include "formats/auxiliary_files.h"
#include "formats/quon_line.h"
#include "formats/velm_record.h"
#include "text/console_texts.h"
#include "text/number_text.h"
#include "text/result_code.h"

namespace ruzuda {
namespace {

// The worker hands the input over as it reads it; a QUON line not yet ended
// waits in front of the bytes that follow, so the buffer holds both.
constexpr std::size_t kInputSlice = std::size_t{1} << 20;
constexpr std::size_t kInputCapacity = kQuonLineLimit + kInputSlice;
constexpr std::size_t kOutputCapacity = std::size_t{4} << 20;

// A written QUON line stores each of its line feeds as CR LF; content bytes
// taken from a VELM record may be line feeds too.
constexpr std::size_t kLongestStoredLine = 2 * kQuonLineBufferSize;

constexpr std::size_t kCommentDataSize = kCommentEntryCount * kCommentEntrySize;
constexpr std::size_t kNameCapacity = 1024;
constexpr std::size_t kReportCapacity = 512;
constexpr std::size_t kNotesCapacity = 4 * kNameCapacity;

// The success line's count stands right-aligned in this many columns, as in
// the program's report.
constexpr std::size_t kCountColumns = 9;

constexpr char kEndOfFileMark = 0x1A;

struct PageRun {
  Direction direction = VELM_TO_QUON;
  MarkMode mark_mode = MARK_AS_IS;
  CommentTable comment_table{};
  std::int64_t input_size = 0;
  std::int64_t bytes_done = 0;
  std::uint64_t record_count = 0;
  ResultCode result = RESULT_OK;

  unsigned char input[kInputCapacity];
  std::size_t held_begin = 0;  // the bytes not yet converted are [held_begin, held_end)
  std::size_t held_end = 0;
  unsigned char output[kOutputCapacity];
  std::size_t output_length = 0;

  VelmRecord record{};
  QuonFields fields{};
  LineBuffer line{};

  unsigned char comment_data[kCommentDataSize];
  char input_name[kNameCapacity];
  char comment_name[kNameCapacity];
  char reason[kNameCapacity];    // why the browser could not read the input
  char report[kReportCapacity];  // Shift_JIS, as the console shows it
  char notes[kNotesCapacity];    // UTF-8, one line each
  std::size_t notes_length = 0;
};

PageRun run;

void add_note(const char* format, ...) __attribute__((format(printf, 1, 2)));

void add_note(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::size_t room = kNotesCapacity - run.notes_length;
  const int length = std::vsnprintf(run.notes + run.notes_length, room, format, arguments);
  va_end(arguments);
  if (length > 0) run.notes_length += std::min(static_cast<std::size_t>(length), room - 1);
}

// A byte as a person can recognise it: 0x4B ('K'), or 0x81 alone.
void byte_text(unsigned char byte, char (&text)[16]) {
  if (byte >= 0x20 && byte < 0x7F) {
    std::snprintf(text, sizeof text, "0x%02X ('%c')", byte, byte);
  } else {
    std::snprintf(text, sizeof text, "0x%02X", byte);
  }
}

// The program's report without the usage box, which is about its command line.
void set_report(ResultCode code) {
  if (code == RESULT_DONE) {
    char count[kMaxDecimalDigits];
    const std::size_t length = format_right_aligned(run.record_count, kCountColumns, count);
    const std::string_view suffix = kSuccessCountSuffix.view();
    std::snprintf(run.report, kReportCapacity, "%.*s%.*s", static_cast<int>(length), count,
                  static_cast<int>(suffix.size()), suffix.data());
    return;
  }
  const std::string_view border = ERROR_BORDER.view();
  const std::string_view message = RESULT_MESSAGES[code - kFirstFailureCode];
  std::snprintf(run.report, kReportCapacity, "%.*s\n%.*s\n%.*s\n", static_cast<int>(border.size()),
                border.data(), static_cast<int>(message.size()), message.data(),
                static_cast<int>(border.size()), border.data());
}

ResultCode finish(ResultCode code) {
  run.result = code;
  set_report(code);
  return code;
}

void note_comment_fault(std::size_t comment_bytes) {
  const std::size_t entry = first_invalid_comment_entry(run.comment_table);
  // An entry that begins past the end of the file is missing, and so is every
  // entry after it.
  if (entry * kCommentEntrySize >= comment_bytes) {
    if (entry + 1 == kCommentEntryCount) {
      add_note(
          "%s: not comment data: it is %zu bytes long and lacks entry %zu (the data is %zu "
          "entries of %zu bytes)\n",
          run.comment_name, comment_bytes, entry + 1, kCommentEntryCount, kCommentEntrySize);
    } else {
      add_note(
          "%s: not comment data: it is %zu bytes long and lacks entries %zu to %zu (the data "
          "is %zu entries of %zu bytes)\n",
          run.comment_name, comment_bytes, entry + 1, kCommentEntryCount, kCommentEntryCount,
          kCommentEntrySize);
    }
    return;
  }
  char byte[16];
  byte_text(run.comment_table[entry].bytes[kCommentLetterOffset], byte);
  add_note("%s: not comment data: entry %zu begins with the byte %s, not with a letter A to J\n",
           run.comment_name, entry + 1, byte);
}

// Lines are counted from 1; every line before the refused one became a record.
void note_refused_line(const char* line, std::size_t length, bool too_long) {
  const auto number = static_cast<unsigned long long>(run.record_count + 1);
  if (too_long) {
    add_note("%s: line %llu: not a QUON line: it is longer than %zu bytes\n", run.input_name,
             number, kQuonLineLimit);
    return;
  }
  const QuonLineFault fault = find_quon_line_fault(line, length);
  char byte[16];
  switch (fault.kind) {
    case QuonLineFault::kBadFirstByte:
      byte_text(fault.byte, byte);
      add_note(
          "%s: line %llu: not a QUON line: field %zu begins with the byte %s, not with a "
          "quote or a comma\n",
          run.input_name, number, fault.field + 1, byte);
      return;
    case QuonLineFault::kNoClosingQuote:
      add_note(
          "%s: line %llu: not a QUON line: field %zu has no closing quote followed by a "
          "comma\n",
          run.input_name, number, fault.field + 1);
      return;
    case QuonLineFault::kNone:
      break;
  }
  add_note("%s: line %llu: not a QUON line: its fields cannot be read\n", run.input_name, number);
}

void note_unconverted_tail(std::size_t bytes) {
  const char* unit = run.direction == VELM_TO_QUON ? "record" : "line";
  if (bytes == 1) {
    add_note("%s: warning: the last byte is not a whole %s and was not converted\n", run.input_name,
             unit);
  } else {
    add_note("%s: warning: the last %zu bytes are not a whole %s and were not converted\n",
             run.input_name, bytes, unit);
  }
}

void account_unit(std::size_t input_bytes) {
  run.held_begin += input_bytes;
  run.bytes_done += static_cast<std::int64_t>(input_bytes);
  ++run.record_count;
}

// The line as the QUON file stores it, each line feed as CR LF; the spans
// between them are copied whole, as a line has one line feed but at its end.
void store_quon_line() {
  const char* from = run.line.bytes;
  const char* const end = run.line.bytes + run.line.length;
  unsigned char* out = run.output + run.output_length;
  while (from < end) {
    const void* lf = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
    const char* span_end = lf ? static_cast<const char*>(lf) : end;
    std::memcpy(out, from, static_cast<std::size_t>(span_end - from));
    out += span_end - from;
    if (lf == nullptr) break;
    *out++ = '\r';
    *out++ = '\n';
    from = span_end + 1;
  }
  run.output_length = static_cast<std::size_t>(out - run.output);
}

ResultCode convert_velm(bool input_ended) {
  while (run.held_end - run.held_begin >= kVelmRecordSize) {
    if (kOutputCapacity - run.output_length < kLongestStoredLine) return RESULT_OK;
    std::memcpy(run.record.bytes, run.input + run.held_begin, kVelmRecordSize);
    velm_to_quon_fields(run.record, run.mark_mode, run.comment_table, run.fields, run.line);
    store_quon_line();
    account_unit(kVelmRecordSize);
  }
  if (!input_ended) return RESULT_OK;
  // A piece shorter than a record at the end of the file is not a record.
  const std::size_t tail = run.held_end - run.held_begin;
  if (tail > 0) note_unconverted_tail(tail);
  return finish(RESULT_DONE);
}

// A final line without its line feed is still a contact when it starts as a
// QUON line does; anything else there (an end-of-file mark, padding, a lone
// CR) is not data.
bool is_final_fragment_a_line(const unsigned char* data) {
  return data[0] == '"' || data[0] == ',';
}

ResultCode convert_quon(bool input_ended) {
  for (;;) {
    if (kOutputCapacity - run.output_length < kVelmRecordSize) return RESULT_OK;
    const unsigned char* start = run.input + run.held_begin;
    const std::size_t held = run.held_end - run.held_begin;
    const void* lf = std::memchr(start, '\n', held);
    std::size_t length = held;
    if (lf != nullptr) {
      length = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - start) + 1;
    } else if (!input_ended && held <= kQuonLineLimit) {
      return RESULT_OK;  // the line goes on in the next slice
    }
    const auto* line = reinterpret_cast<const char*>(start);
    if (length > kQuonLineLimit) {
      note_refused_line(line, length, true);
      return finish(RESULT_QUON_DATA_ERROR);
    }
    if (length == 0) return finish(RESULT_DONE);
    if (lf == nullptr && !is_final_fragment_a_line(start)) {
      // The end-of-file mark of a text file, alone after the last line, is no
      // data that was left out.
      if (!(length == 1 && start[0] == kEndOfFileMark)) note_unconverted_tail(length);
      return finish(RESULT_DONE);
    }
    if (quon_fields_to_velm(line, length, run.mark_mode, run.comment_table, run.record) !=
        RESULT_OK) {
      note_refused_line(line, length, false);
      return finish(RESULT_QUON_DATA_ERROR);
    }
    std::memcpy(run.output + run.output_length, run.record.bytes, kVelmRecordSize);
    run.output_length += kVelmRecordSize;
    // The bytes the line occupies in the file, through its line feed.
    account_unit(length);
  }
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
  run.direction = direction == QUON_TO_VELM ? QUON_TO_VELM : VELM_TO_QUON;
  run.input_size = static_cast<std::int64_t>(input_size);
  run.bytes_done = 0;
  run.record_count = 0;
  run.result = RESULT_OK;
  run.held_begin = run.held_end = 0;
  run.output_length = 0;
  run.report[0] = '\0';
  run.notes[0] = '\0';
  run.notes_length = 0;
  run.comment_table = CommentTable{};
  run.mark_mode = MARK_AS_IS;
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
    note_comment_fault(bytes);
    return finish(RESULT_COMMENT_DATA_ERROR);
  }
  run.mark_mode = marks == MARK_CONVERT ? MARK_CONVERT : MARK_AS_IS;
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
  run.output_length = 0;
  return run.direction == VELM_TO_QUON ? convert_velm(input_ended != 0)
                                       : convert_quon(input_ended != 0);
}

// Ends the run when the browser could not read the input further, for the
// reason written at ruzuda_web_reason (the browser's words, UTF-8, as a name
// is). Returns 105 or 106, as a failed read of that file ends the program's run.
EMSCRIPTEN_KEEPALIVE char* ruzuda_web_reason() {
  return run.reason;
}
EMSCRIPTEN_KEEPALIVE int ruzuda_web_input_failed() {
  const bool velm = run.direction == VELM_TO_QUON;
  add_note("%s: cannot read the %s file: %s\n", run.input_name, velm ? "VELM" : "QUON", run.reason);
  return finish(velm ? RESULT_VELM_READ_ERROR : RESULT_QUON_READ_ERROR);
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
  return static_cast<double>(run.record_count);
}
EMSCRIPTEN_KEEPALIVE int ruzuda_web_percent() {
  return progress_percent(run.bytes_done, run.input_size);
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
EMSCRIPTEN_KEEPALIVE double ruzuda_web_existing_kept(int direction, double size, int last_byte) {
  if (direction == VELM_TO_QUON && size > 0 && last_byte == kEndOfFileMark) return size - 1;
  return size;
}

}  // extern "C"

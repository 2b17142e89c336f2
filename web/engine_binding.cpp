// The conversion for the page: one run at a time over fixed buffers that the
// worker fills from the input file and empties into the result, each slice
// converted by the engine, which takes the program's decisions at the ends of
// the input. What is left here is the page's side: the buffers, the report
// and the notes as text for the page to show, and the digests by which the
// worker checks the stored result against what was converted.

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "convert/conversion_options.h"
#include "convert/conversion_state.h"
#include "convert/engine.h"
#include "convert/fault_notes.h"
#include "convert/file_failures.h"
#include "convert/file_kind.h"
#include "convert/loss_warnings.h"
#include "convert/losses.h"
#include "formats/comment_table.h"
#include "formats/quon_line.h"
#include "result_digest.h"
#include "text/console_texts.h"
#include "text/end_of_file_mark.h"
#include "text/number_text.h"
#include "text/result_code.h"
#include "text/utf8_probe.h"
#include "text/words.h"

namespace ruzuda {
namespace {

// The worker hands the input over as it reads it; a QUON line not yet ended
// waits in front of the bytes that follow, so the buffer holds both.
constexpr std::size_t kInputSlice = std::size_t{1} << 20;
constexpr std::size_t kInputCapacity = kQuonLineLimit + kInputSlice;
constexpr std::size_t kOutputCapacity = std::size_t{4} << 20;
// Room for the longest unit, so that every call converts one when it is held.
static_assert(kOutputCapacity >= kMaxUnitOutputSize);

// Room for bytes that the worker reads from a file other than the input.
constexpr std::size_t kScratchCapacity = std::size_t{1} << 20;

constexpr std::size_t kCommentDataSize = kCommentEntryCount * kCommentEntrySize;
constexpr std::size_t kNameCapacity = 1024;
constexpr std::size_t kReportCapacity = 512;
constexpr std::size_t kNotesCapacity = 4 * kNameCapacity;
constexpr std::size_t kReasonArguments = 2;

// The page shows its words in either language, switched at any time, so the
// notes of a run are made in both.
constexpr Language kPageLanguages[] = {Language::kEnglish, Language::kJapanese};
constexpr std::size_t kLanguageCount = std::size(kPageLanguages);

// After a refused line the rest of the input is read for the count of the
// later lines refused the same way, as the program reads on in a plain file;
// the note of the refusal waits for the count. It is worded while the line is
// still held, since the input read on takes its place.
struct LaterRefusals {
  bool counting = false;
  std::string note[kLanguageCount];  // of the refused line, by Language, without the count
  RefusalCount count;
  ConversionState reading;  // where a line too long is read past
};

struct PageRun {
  ConversionOptions options;
  ConversionState state;
  LaterRefusals refusals;
  CommentTable comment_table{};
  ResultCode result = RESULT_OK;

  unsigned char input[kInputCapacity];
  std::size_t held_begin = 0;  // the bytes not yet converted are [held_begin, held_end)
  std::size_t held_end = 0;
  unsigned char output[kOutputCapacity];
  std::size_t output_length = 0;

  unsigned char scratch[kScratchCapacity];
  ResultDigest written;  // of the result as it was handed to the store
  ResultDigest stored;   // of the result as the store gives it back

  unsigned char comment_data[kCommentDataSize];
  char input_name[kNameCapacity];
  char output_name[kNameCapacity];
  char comment_name[kNameCapacity];
  char reason_arguments[kReasonArguments][kNameCapacity];  // of the reason for a failure
  char report[kReportCapacity];                            // Shift_JIS, as the console shows it
  char notes[kLanguageCount][kNotesCapacity];              // UTF-8, one line each, by Language
  std::size_t notes_length[kLanguageCount] = {};
  Utf8Sign utf8_sign = Utf8Sign::kNone;  // what the UTF-8 warning, when given, saw
};

// Why, after what failed, by the number the worker gives: its order is the
// worker's kReasons.
constexpr Words kPageReasons[] = {
    words("it was changed or removed after it was chosen; choose it again"),
    words("it is the same file as the VELM file"),
    // TRANSLATORS: the browser's words for what failed, in English.
    words("the browser gives this page no storage for the result (%s)"),
    // TRANSLATORS: the browser's words for what failed, in English.
    words("the browser's storage for this page has no room for the rest of the result (%s)"),
    // TRANSLATORS: the bytes the storage took, then the bytes it was given.
    words("the browser's storage took %s of %s bytes"),
    // TRANSLATORS: the bytes of the stored result, then the bytes converted.
    words("the stored result is %s bytes, not the %s converted"),
    // TRANSLATORS: the browser's words for what failed, in English.
    words("the stored result cannot be read back (%s)"),
    words("the stored result read back differs from what was converted"),
    // TRANSLATORS: the most the page holds in memory, in MiB.
    words("the result is larger than the %s MiB that the page can hold in memory where the "
          "browser gives it no storage of its own; open the page over https, or convert the file "
          "with the program"),
};

// An input that plainly is a file of the other kind, and how to convert it
// here: the page's direction, where the program says to swap /A and /P.
constexpr Words kVelmRecordsWhereQuonBelongs = words(
    "not a QUON file: it looks like binary VELM records (a 0 byte among its first 768 bytes, and "
    "line 1 is no QUON line); to convert it into a QUON file, choose the direction VELM → QUON");
constexpr Words kQuonTextWhereVelmBelongs = words(
    "not a VELM file: it looks like QUON text (no 0 byte among its first 768 bytes, which begin "
    "with a QUON line); to convert it into a VELM file, choose the direction QUON → VELM");

PageRun run;

// A Shift_JIS character of a field as the browser decodes it (a user-defined
// one aside, which each font shows otherwise): UTF-8 at out, or 0 bytes when
// it is none.
EM_JS(int, decode_shift_jis_character, (const char* bytes, int size, char* out, int room), {
  try {
    const decoder = new TextDecoder('shift_jis', {fatal : true});
    const text = decoder.decode(HEAPU8.subarray(bytes, bytes + size));
    const code = text.codePointAt(0);
    if (text.length > 1 || (code >= 0xe000 && code <= 0xf8ff)) return 0;
    const encoded = new TextEncoder().encode(text);
    if (encoded.length > room) return 0;
    HEAPU8.set(encoded, out);
    return encoded.length;
  } catch (error) {
    return 0;
  }
});

bool page_character(std::string_view sjis, std::string& utf8) {
  char out[8];
  const int length = decode_shift_jis_character(sjis.data(), static_cast<int>(sjis.size()), out,
                                                static_cast<int>(sizeof out));
  utf8.assign(out, static_cast<std::size_t>(length > 0 ? length : 0));
  return length > 0;
}

void clear_notes() {
  for (std::size_t k = 0; k < kLanguageCount; ++k) {
    run.notes[k][0] = '\0';
    run.notes_length[k] = 0;
  }
}

// Adds the note "name: " and what words_in gives for each language, as a
// line of its own in the notes of that language, as far as there is room.
template <typename WordsIn>
void add_note(const char* name, const WordsIn& words_in) {
  for (const Language language : kPageLanguages) {
    const auto k = static_cast<std::size_t>(language);
    const std::string text = words_in(language);
    const std::size_t room = kNotesCapacity - run.notes_length[k];
    const int length = std::snprintf(run.notes[k] + run.notes_length[k], room, "%s: %.*s\n", name,
                                     static_cast<int>(text.size()), text.data());
    if (length > 0) run.notes_length[k] += std::min(static_cast<std::size_t>(length), room - 1);
  }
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

// The page has no interface file, so no failure it tells names one.
const char* name_of(FailedFile file) {
  const bool velm_input = run.options.direction == VELM_TO_QUON;
  switch (file) {
    case FailedFile::kVelm:
      return velm_input ? run.input_name : run.output_name;
    case FailedFile::kQuon:
      return velm_input ? run.output_name : run.input_name;
    case FailedFile::kComment:
    case FailedFile::kInterface:
      break;
  }
  return run.comment_name;
}

// The warnings of a run's end, after what failed: the bytes at the end of the
// input that were no whole unit, each kind of loss with its first place (only
// of a result offered: a failed run offers none, as the program gives its
// output back), and a QUON input that looks like UTF-8 or UTF-16 text.
ResultCode finish_conversion(ResultCode code) {
  if (run.state.unconverted_tail > 0) {
    add_note(run.input_name, [](Language language) {
      return say(language, kWarningPrefix) +
             unconverted_tail_warning(language, run.options.direction, run.state.unconverted_tail);
    });
  }
  for (std::size_t kind = 0; kind < kLossKindCount && !is_failure(code); ++kind) {
    const LossTally& tally = run.state.losses.kinds[kind];
    if (tally.units > 0) {
      add_note(run.input_name, [&tally, kind](Language language) {
        return say(language, kWarningPrefix) +
               loss_warning(language, static_cast<LossKind>(kind), tally, page_character);
      });
    }
  }
  if (!utf8_text_sign(Language::kEnglish, run.options.direction, run.state, code).empty()) {
    add_note(run.input_name, [code](Language language) {
      return say(language, kWarningPrefix) +
             say(language, kUtf8TextWarning,
                 {utf8_text_sign(language, run.options.direction, run.state, code)});
    });
    run.utf8_sign = run.state.utf8_probe.sign;
  }
  const std::string mark = utf16_byte_order_mark(run.options.direction, run.state, code);
  if (!mark.empty()) {
    add_note(run.input_name, [&mark](Language language) {
      return say(language, kWarningPrefix) + say(language, kUtf16TextWarning, {mark});
    });
  }
  return finish(code);
}

// The refusal's note, with the count of the later lines refused the same way
// when there is one, and the end of the run.
ResultCode finish_refusal(std::uint64_t alike) {
  run.refusals.counting = false;
  add_note(run.input_name, [alike](Language language) {
    return run.refusals.note[static_cast<std::size_t>(language)] +
           later_refusals_text(language, alike);
  });
  return finish_conversion(RESULT_QUON_DATA_ERROR);
}

// Reads on through what is held after a refused line, converting nothing.
int count_later_refusals(bool input_ended) {
  run.output_length = 0;
  const UnitsConverted done =
      count_refusals(run.refusals.reading, run.refusals.count, run.input + run.held_begin,
                     run.held_end - run.held_begin, input_ended);
  run.held_begin += done.consumed;
  if (done.result != RESULT_DONE) return RESULT_OK;
  return finish_refusal(run.refusals.count.alike);
}

}  // namespace
}  // namespace ruzuda

using namespace ruzuda;

extern "C" {

// Buffers the worker writes before the calls that read them: the names of
// the input file, of the output (the existing output's or the result's) and
// of the comment data file (UTF-8, NUL-terminated, at most
// ruzuda_web_name_capacity bytes), the comment data's first bytes (at most
// ruzuda_web_comment_capacity; only those count, as for the program), and the
// two arguments of the reason for a failure.
EMSCRIPTEN_KEEPALIVE char* ruzuda_web_input_name() {
  return run.input_name;
}
EMSCRIPTEN_KEEPALIVE char* ruzuda_web_output_name() {
  return run.output_name;
}
EMSCRIPTEN_KEEPALIVE char* ruzuda_web_comment_name() {
  return run.comment_name;
}
EMSCRIPTEN_KEEPALIVE unsigned char* ruzuda_web_comment_data() {
  return run.comment_data;
}
EMSCRIPTEN_KEEPALIVE char* ruzuda_web_reason_argument(int k) {
  return run.reason_arguments[k == 0 ? 0 : 1];
}
EMSCRIPTEN_KEEPALIVE std::size_t ruzuda_web_name_capacity() {
  return kNameCapacity;
}
EMSCRIPTEN_KEEPALIVE std::size_t ruzuda_web_comment_capacity() {
  return kCommentDataSize;
}

// Starts a run: direction 0 reads VELM and writes QUON, 1 the other way, over
// an input of input_size bytes; the marks stay as they are until
// ruzuda_web_comment_data_read says otherwise.
EMSCRIPTEN_KEEPALIVE void ruzuda_web_begin(int direction, double input_size) {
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
  run.written = ResultDigest{};
  run.stored = ResultDigest{};
  run.report[0] = '\0';
  clear_notes();
  run.utf8_sign = Utf8Sign::kNone;
  run.comment_table = CommentTable{};
  run.refusals.counting = false;
}

// Takes the comment data of comment_size bytes at ruzuda_web_comment_data;
// marks 1 converts the classification marks through it. Returns 0, or 113
// when it is not ten valid entries; the report and notes then tell why.
EMSCRIPTEN_KEEPALIVE int ruzuda_web_comment_data_read(int marks, double comment_size) {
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
    add_note(run.comment_name, [bytes](Language language) {
      return comment_data_refusal(language, run.comment_table, bytes);
    });
    return finish(RESULT_COMMENT_DATA_ERROR);
  }
  run.options.mark_mode = marks == MARK_CONVERT ? MARK_CONVERT : MARK_AS_IS;
  return RESULT_OK;
}

// Ends the run with code, one of the program's codes for a file that could
// not be opened, read or written, for reason (a number of kPageReasons) and
// its arguments at ruzuda_web_reason_argument; also after a run that
// converted every unit, when its result cannot be stored. Returns code.
EMSCRIPTEN_KEEPALIVE int ruzuda_web_fail(int code, int reason) {
  // Reading on for the count after a refused line, the program gives up the
  // count at a failed read and keeps the refusal.
  if (run.refusals.counting) return finish_refusal(0);
  // The failure is told first and the warnings of the run's end after it,
  // as the program tells them.
  if (run.result == RESULT_DONE) clear_notes();
  const std::size_t reasons = std::size(kPageReasons);
  const Words why = kPageReasons[static_cast<std::size_t>(reason) < reasons ? reason : 0];
  if (const FileFailure* failure = file_failure(static_cast<ResultCode>(code))) {
    add_note(name_of(failure->file), [failure, why](Language language) {
      return say(language, failure->what) + ": " +
             say(language, why, {run.reason_arguments[0], run.reason_arguments[1]});
    });
  }
  return finish_conversion(static_cast<ResultCode>(code));
}

// Refuses an input whose first size bytes, at ruzuda_web_scratch, plainly are
// a file of the other kind (whole: they are the whole file), as the program
// refuses it: VELM records where the QUON file belongs end with 112, QUON
// text where the VELM file belongs with 111. Returns 0 or that code.
EMSCRIPTEN_KEEPALIVE int ruzuda_web_refuse_other_kind(std::size_t size, int whole) {
  const bool from_velm = run.options.direction == VELM_TO_QUON;
  const FileKind kind = plain_file_kind(run.scratch, std::min(size, kScratchCapacity), whole != 0);
  if (kind != (from_velm ? FileKind::kQuonText : FileKind::kVelmRecords)) return RESULT_OK;
  add_note(run.input_name, [from_velm](Language language) {
    return say(language, from_velm ? kQuonTextWhereVelmBelongs : kVelmRecordsWhereQuonBelongs);
  });
  return finish(from_velm ? RESULT_VELM_DATA_ERROR : RESULT_QUON_DATA_ERROR);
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
// taken or more input, -1 when the run is done, or the failure code. After a
// refused line it goes on taking input, and gives no output, until the end of
// the input has been counted.
EMSCRIPTEN_KEEPALIVE int ruzuda_web_convert(std::size_t added, int input_ended) {
  if (run.result != RESULT_OK) return run.result;
  run.held_end += std::min(added, kInputCapacity - run.held_end);
  if (run.refusals.counting) return count_later_refusals(input_ended != 0);
  const UnitsConverted done =
      convert_units(run.options, run.state, run.input + run.held_begin,
                    run.held_end - run.held_begin, input_ended != 0, run.output, kOutputCapacity);
  run.held_begin += done.consumed;
  run.output_length = done.produced;
  if (done.result == RESULT_QUON_DATA_ERROR) {
    // Every line before the refused one became a record. Of a line over the
    // limit nothing is held, and every line that is held has its bytes.
    const bool too_long = run.state.in_line_length == 0;
    for (const Language language : kPageLanguages) {
      run.refusals.note[static_cast<std::size_t>(language)] =
          quon_line_refusal(language, run.state.record_count + 1, run.state.in_line,
                            run.state.in_line_length, too_long, page_character);
    }
    run.refusals.count = start_refusal_count(run.state.in_line, run.state.in_line_length);
    run.refusals.reading = ConversionState{};
    run.refusals.counting = true;
    // The output of the lines before it is the worker's to take first.
    return done.produced > 0 ? RESULT_OK : count_later_refusals(input_ended != 0);
  }
  return done.result == RESULT_OK ? RESULT_OK : finish_conversion(done.result);
}

EMSCRIPTEN_KEEPALIVE const unsigned char* ruzuda_web_output() {
  return run.output;
}
EMSCRIPTEN_KEEPALIVE std::size_t ruzuda_web_output_length() {
  return run.output_length;
}

// The percentage that the program's progress line shows after the records
// or lines converted so far.
EMSCRIPTEN_KEEPALIVE int ruzuda_web_percent() {
  return run.state.shown_percent;
}

// At the end of a run: the report as the program shows it (the success line
// with the count, or the framed message of the failure), in Shift_JIS, and
// the lines that tell what failed or what was left out, in UTF-8, in the
// language (0 English, 1 Japanese).
EMSCRIPTEN_KEEPALIVE const char* ruzuda_web_report() {
  return run.report;
}
EMSCRIPTEN_KEEPALIVE const char* ruzuda_web_notes(int language) {
  return run.notes[language == static_cast<int>(Language::kJapanese) ? 1 : 0];
}

// After the notes told that the QUON input looks like UTF-8 text: 1 when it
// begins with a byte-order mark, 2 when a UTF-8 sequence was seen; 0 when the
// notes tell no such thing.
EMSCRIPTEN_KEEPALIVE int ruzuda_web_utf8_sign() {
  return static_cast<int>(run.utf8_sign);
}

// Room for bytes of another file than the input, which the worker copies or
// checks by way of the digests.
EMSCRIPTEN_KEEPALIVE unsigned char* ruzuda_web_scratch() {
  return run.scratch;
}
EMSCRIPTEN_KEEPALIVE std::size_t ruzuda_web_scratch_capacity() {
  return kScratchCapacity;
}

// The result's bytes as they go to the store, and as the store gives them
// back; whether the two digests agree, once both streams have been given.
EMSCRIPTEN_KEEPALIVE void ruzuda_web_written(const unsigned char* bytes, std::size_t size) {
  digest_add(run.written, bytes, size);
}
EMSCRIPTEN_KEEPALIVE void ruzuda_web_stored(const unsigned char* bytes, std::size_t size) {
  digest_add(run.stored, bytes, size);
}
EMSCRIPTEN_KEEPALIVE int ruzuda_web_stored_as_written() {
  return run.written.length == run.stored.length &&
         digest_value(run.written) == digest_value(run.stored);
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

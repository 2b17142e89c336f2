#include "convert/engine.h"

#include <cstring>
#include <iterator>

#include "convert/field_map.h"
#include "convert/progress.h"
#include "text/byte_search.h"
#include "text/console_texts.h"
#include "text/end_of_file_mark.h"
#include "text/line_feeds.h"
#include "text/number_text.h"
#include "text/utf8_probe.h"

namespace ruzuda {
namespace {

// The percentage stands right-aligned in three columns.
constexpr std::size_t kPercentColumns = 3;

// The longest line stored, each byte the field map copies into it an LF
// stored as CR LF: its quotes, the 52 commas and the final CR LF besides.
constexpr std::size_t longest_stored_line() {
  std::size_t size = kQuonFieldCount + kQuonTrailingEmptyFields + 2;
  for (const FieldMapRow& row : kFieldMap) {
    std::size_t content = row.to_quon_length;
    if (row.rule == FieldRule::kMark) content = QUON_WIDTHS[row.field];  // a comment text
    std::size_t framing = 2;
    // 'YY/MM/DD: the quote and slashes come with six copied bytes.
    if (row.rule == FieldRule::kDate) framing += QUON_WIDTHS[row.field] - content;
    size += framing + 2 * content;
  }
  return size;
}
static_assert(kMaxStoredLineSize == longest_stored_line());

void build_progress_text(ConversionState& state, int percent) {
  char digits[kMaxDecimalDigits];
  const std::size_t length =
      format_right_aligned(static_cast<std::uint64_t>(percent), kPercentColumns, digits);
  std::string& text = state.progress_text;
  text.clear();
  text.append(state.progress_lead);
  text.append(kProgressPrefix.view());
  text.append(digits, length);
  text.append(kProgressSuffix);
  state.shown_percent = percent;
}

// Accounts for the unit just converted, which read input_bytes: the bytes
// done, the count, its losses and the progress.
void account_unit(ConversionState& state, std::int64_t input_bytes) {
  state.bytes_done += input_bytes;
  ++state.record_count;
  if (state.unit_losses.kinds != 0) {
    add_unit_losses(state.losses, state.unit_losses, state.record_count - 1);
  }
  update_progress(state);
}

// The next line of a QUON input, as a read of the file line by line finds it.
enum class NextLine : std::uint8_t {
  kLine,       // length bytes of a line, through its LF or the input's end
  kMoreInput,  // no whole line yet
  kEnd,        // the input has ended; a fragment left out is noted
  kTooLong,    // a line longer than kQuonLineLimit, refused; its last length bytes
  kReadPast,   // length bytes of a line too long were read past; more to come
};

// The end of the input came inside a line too long to hold: a final fragment
// of that many bytes, which is refused when it starts as a line does.
NextLine end_inside_overlong_line(ConversionState& state) {
  const char first = static_cast<char>(state.overlong_first);
  if (final_fragment_kind(&first, 2) == FinalFragment::kLine) return NextLine::kTooLong;
  state.unconverted_tail = state.overlong_bytes;
  return NextLine::kEnd;
}

// A line longer than a line may be is read past only at the start of a call,
// so that a call never both converts units and reads past one.
NextLine next_line(ConversionState& state, const char* data, std::size_t size, bool input_ends,
                   bool call_start, std::size_t& length) {
  const void* lf = std::memchr(data, '\n', size);
  length = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1 : size;
  if (state.overlong_bytes > 0) {
    if (lf != nullptr) return NextLine::kTooLong;
    state.overlong_bytes += size;
    return input_ends ? end_inside_overlong_line(state) : NextLine::kReadPast;
  }
  if (length > kQuonLineLimit) {
    if (lf != nullptr) return NextLine::kTooLong;
    if (!call_start) return NextLine::kMoreInput;
    state.overlong_first = static_cast<unsigned char>(data[0]);
    state.overlong_bytes = size;
    return input_ends ? end_inside_overlong_line(state) : NextLine::kReadPast;
  }
  if (lf != nullptr) return NextLine::kLine;
  if (!input_ends) return NextLine::kMoreInput;
  if (size == 0) return NextLine::kEnd;
  switch (final_fragment_kind(data, size)) {
    case FinalFragment::kLine:
      return NextLine::kLine;
    case FinalFragment::kNotData:
      state.unconverted_tail = size;
      break;
    case FinalFragment::kEndOfFileMark:
      break;
  }
  return NextLine::kEnd;
}

// What a front end keeps of each unit: a run accounts for it at once, a piece
// notes it in its log.
struct RunUnits {
  bool has_room() const { return true; }
  void unit(ConversionState& state, std::size_t input_bytes, std::size_t, std::size_t) {
    account_unit(state, static_cast<std::int64_t>(input_bytes));
  }
};

struct PieceUnits {
  UnitLog& log;
  bool has_room() const { return log.units < log.capacity; }
  void unit(ConversionState& piece, std::size_t, std::size_t consumed, std::size_t produced) {
    const std::size_t k = log.units++;
    log.input_ends[k] = consumed;
    log.output_ends[k] = produced;
    log.loss_kinds[k] = piece.unit_losses.kinds;
    if (piece.unit_losses.kinds != 0) add_unit_losses(piece.losses, piece.unit_losses, k);
  }
};

template <class Units>
UnitsConverted records_to_quon(const ConversionOptions& options, ConversionState& state,
                               Units&& units, const unsigned char* input, std::size_t size,
                               bool input_ends, unsigned char* output, std::size_t capacity) {
  UnitsConverted done;
  for (;;) {
    const std::size_t left = size - done.consumed;
    if (left < kVelmRecordSize) {
      // A piece shorter than a record at the end of the input is not a record.
      if (input_ends) {
        state.unconverted_tail = left;
        done.result = RESULT_DONE;
      }
      return done;
    }
    if (!units.has_room()) return done;
    // The record is read where the input holds it; a record is bytes only.
    const auto& record = *reinterpret_cast<const VelmRecord*>(input + done.consumed);
    char* const out = reinterpret_cast<char*>(output + done.produced);
    const std::size_t room = capacity - done.produced;
    // Most records go straight into their stored line; those whose fields
    // do not all read back, and the last that may not fit, the long way.
    std::size_t stored = 0;
    if (room >= kMaxStoredLineSize + kStoredLineSlack) {
      stored = store_plain_line(record, options.mark_mode, *options.comment_table, out);
      state.unit_losses.kinds = 0;
    }
    if (stored == 0) {
      velm_to_quon_fields(record, options.mark_mode, *options.comment_table, state.fields,
                          state.line, state.unit_losses);
      // The LF bytes are counted only when the room is too small for a line
      // of nothing but LF bytes.
      if (2 * state.line.length > room &&
          state.line.length + count_bytes(reinterpret_cast<const unsigned char*>(state.line.bytes),
                                          0, state.line.length, '\n', '\n') >
              room) {
        return done;
      }
      stored = copy_with_crlf(state.line.bytes, state.line.length, out);
    }
    done.produced += stored;
    done.consumed += kVelmRecordSize;
    ++done.units;
    units.unit(state, kVelmRecordSize, done.consumed, done.produced);
  }
}

// Whether lines_to_velm converts the lines it finds or only finds them.
enum class LineWork : std::uint8_t { kConvert, kCut };

template <LineWork work, class Units>
UnitsConverted lines_to_velm(const ConversionOptions& options, ConversionState& state,
                             Units&& units, const unsigned char* input, std::size_t size,
                             bool input_ends, unsigned char* output, std::size_t capacity) {
  UnitsConverted done;
  for (;;) {
    if (work == LineWork::kConvert && capacity - done.produced < kVelmRecordSize) return done;
    const char* data = reinterpret_cast<const char*>(input + done.consumed);
    std::size_t length = 0;
    switch (next_line(state, data, size - done.consumed, input_ends, done.consumed == 0, length)) {
      case NextLine::kLine:
        break;
      case NextLine::kMoreInput:
        return done;
      case NextLine::kReadPast:
        done.consumed += length;
        return done;
      case NextLine::kTooLong:
        // Nothing of a line that long is held, so nothing of it is shown.
        state.in_line = data;
        state.in_line_length = 0;
        done.result = RESULT_QUON_DATA_ERROR;
        return done;
      case NextLine::kEnd:
        done.consumed += state.overlong_bytes > 0 ? length : 0;
        done.result = RESULT_DONE;
        return done;
    }
    // The end of the input is told even when no more units may be taken.
    if (!units.has_room()) return done;
    if (work == LineWork::kConvert) {
      state.in_line = data;
      state.in_line_length = length;
      // Only the first lines are looked at, in the order they are read.
      if (state.utf8_probe.lines < kUtf8ProbeLines) {
        probe_utf8_line(state.utf8_probe, reinterpret_cast<const unsigned char*>(data), length);
      }
      // Most lines are read in one pass over bits of the whole line; the rest,
      // and the last of an input that leaves no room to read past it, the
      // long way.
      auto& record = *reinterpret_cast<VelmRecord*>(output + done.produced);
      const bool plain =
          size - done.consumed >= length + kPlainLineSlack &&
          fill_record_from_plain_line(data, length, options.mark_mode, *options.comment_table,
                                      record, state.unit_losses);
      const ResultCode result =
          plain ? RESULT_OK
                : quon_fields_to_velm(data, length, options.mark_mode, *options.comment_table,
                                      record, state.unit_losses);
      if (result != RESULT_OK) {
        done.result = result;
        return done;
      }
      done.produced += kVelmRecordSize;
    }
    done.consumed += length;
    ++done.units;
    // The bytes the line occupies in the input, through its line feed, also
    // those after a NUL inside it.
    units.unit(state, length, done.consumed, done.produced);
  }
}

// Finds lines and notes nothing of them but how many there are.
struct CutUnits {
  std::size_t left;
  bool has_room() const { return left > 0; }
  void unit(ConversionState&, std::size_t, std::size_t, std::size_t) { --left; }
};

template <class Units>
UnitsConverted convert_with(const ConversionOptions& options, ConversionState& state, Units&& units,
                            const unsigned char* input, std::size_t size, bool input_ends,
                            unsigned char* output, std::size_t capacity) {
  return options.direction == VELM_TO_QUON
             ? records_to_quon(options, state, units, input, size, input_ends, output, capacity)
             : lines_to_velm<LineWork::kConvert>(options, state, units, input, size, input_ends,
                                                 output, capacity);
}

// The signs of UTF-8 in a later stretch of lines, added to those before.
void add_utf8_probe(Utf8Probe& probe, const Utf8Probe& later) {
  if (later.lines <= probe.lines) return;
  probe.lines = later.lines;
  if (probe.utf16_mark == Utf16Mark::kNone) probe.utf16_mark = later.utf16_mark;
  if (probe.sign == Utf8Sign::kNone && later.sign != Utf8Sign::kNone) {
    probe.sign = later.sign;
    probe.sign_line = later.sign_line;
    probe.sign_offset = later.sign_offset;
    probe.sign_length = later.sign_length;
  }
  if (later.foreign_line < probe.foreign_line) probe.foreign_line = later.foreign_line;
}

}  // namespace

RefusalCount start_refusal_count(const char* line, std::size_t length) {
  RefusalCount count;
  count.too_long = length == 0;
  if (!count.too_long) count.kind = find_quon_line_fault(line, length).kind;
  return count;
}

UnitsConverted count_refusals(ConversionState& reading, RefusalCount& count,
                              const unsigned char* input, std::size_t size, bool input_ends) {
  UnitsConverted done;
  for (;;) {
    const char* data = reinterpret_cast<const char*>(input + done.consumed);
    const std::size_t left = size - done.consumed;
    std::size_t length = 0;
    bool too_long = false;
    switch (next_line(reading, data, left, input_ends, done.consumed == 0, length)) {
      case NextLine::kLine:
        break;
      case NextLine::kMoreInput:
        return done;
      case NextLine::kReadPast:
        done.consumed += length;
        return done;
      case NextLine::kTooLong:
        too_long = true;
        reading.overlong_bytes = 0;
        break;
      case NextLine::kEnd:
        done.consumed = size;
        done.result = RESULT_DONE;
        return done;
    }
    if (count.past_refused_line) {
      const bool alike =
          too_long ? count.too_long
                   : !count.too_long && find_quon_line_fault(data, length).kind == count.kind;
      if (alike) ++count.alike;
    }
    count.past_refused_line = true;
    done.consumed += length;
    ++done.units;
  }
}

UnitsConverted convert_units(const ConversionOptions& options, ConversionState& state,
                             const unsigned char* input, std::size_t size, bool input_ends,
                             unsigned char* output, std::size_t capacity) {
  return convert_with(options, state, RunUnits{}, input, size, input_ends, output, capacity);
}

FinalFragment final_fragment_kind(const char* data, std::size_t length) {
  // A final line without its line feed is still a contact when it starts as a
  // QUON line does.
  if (length > 0 && (data[0] == '"' || data[0] == ',')) return FinalFragment::kLine;
  if (length == 1 && static_cast<unsigned char>(data[0]) == kEndOfFileMark) {
    return FinalFragment::kEndOfFileMark;
  }
  return FinalFragment::kNotData;
}

bool update_progress(ConversionState& state) {
  // The percentage is computed, and its text rebuilt, only when the bytes
  // done reach the next change.
  if (state.bytes_done < state.next_progress_at) return false;
  const int percent = progress_percent(state.bytes_done, state.progress_total);
  const bool changed = percent != state.shown_percent;
  if (changed) build_progress_text(state, percent);
  state.next_progress_at = next_progress_change(state.bytes_done, percent, state.progress_total);
  return changed;
}

void start_piece(ConversionState& piece, UnitLog& log, std::uint64_t first_unit) {
  log.units = 0;
  piece.losses = {};
  piece.unconverted_tail = 0;
  piece.in_line = nullptr;
  piece.in_line_length = 0;
  // The piece's lines carry on the probe where the lines before it left it.
  piece.utf8_probe = {};
  piece.utf8_probe.lines = first_unit < kUtf8ProbeLines ? first_unit : kUtf8ProbeLines;
}

UnitsConverted convert_piece(const ConversionOptions& options, ConversionState& piece, UnitLog& log,
                             const unsigned char* input, std::size_t size, bool input_ends,
                             unsigned char* output, std::size_t capacity) {
  return convert_with(options, piece, PieceUnits{log}, input, size, input_ends, output, capacity);
}

UnitsConverted cut_lines(ConversionState& state, const unsigned char* input, std::size_t size,
                         bool input_ends, std::size_t max_lines) {
  const ConversionOptions options{QUON_TO_VELM, MARK_AS_IS, nullptr};
  return lines_to_velm<LineWork::kCut>(options, state, CutUnits{max_lines}, input, size, input_ends,
                                       nullptr, 0);
}

std::size_t account_piece_units(ConversionState& state, const UnitLog& log, std::size_t from,
                                std::size_t to) {
  if (from >= to) return 0;
  const std::int64_t start =
      state.bytes_done - static_cast<std::int64_t>(from > 0 ? log.input_ends[from - 1] : 0);
  const auto done_after = [&](std::size_t k) {
    return start + static_cast<std::int64_t>(log.input_ends[k]);
  };
  state.bytes_done = done_after(from);
  ++state.record_count;
  update_progress(state);
  // The units after it that stay short of the next change show its text.
  std::size_t next = from + 1;
  while (next < to && done_after(next) < state.next_progress_at) ++next;
  state.bytes_done = done_after(next - 1);
  state.record_count += next - from - 1;
  return next - from;
}

void add_piece_notes(ConversionState& state, const ConversionState& piece, const UnitLog& log,
                     std::size_t units, std::uint64_t first_unit) {
  add_losses(state.losses, piece.losses, first_unit);
  drop_last_units(state.losses, log.loss_kinds + units, log.units - units);
  add_utf8_probe(state.utf8_probe, piece.utf8_probe);
  if (units < log.units) return;
  if (piece.unconverted_tail > 0) state.unconverted_tail = piece.unconverted_tail;
  if (piece.in_line != nullptr) {
    state.in_line = piece.in_line;
    state.in_line_length = piece.in_line_length;
  }
}

void drop_last_units(Losses& losses, const std::uint8_t* kinds, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    if (kinds[k] == 0) continue;
    for (std::size_t kind = 0; kind < kLossKindCount; ++kind) {
      if ((kinds[k] >> kind & 1) != 0) --losses.kinds[kind].units;
    }
  }
}

}  // namespace ruzuda

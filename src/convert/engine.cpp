#include "convert/engine.h"

#include <cstring>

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

// The next line of a QUON input, as a read of the file line by line finds it.
enum class NextLine : std::uint8_t { kLine, kMoreInput, kTooLong, kEnd };

NextLine next_line(ConversionState& state, const char* data, std::size_t size, bool input_ends,
                   std::size_t& length) {
  const void* lf = std::memchr(data, '\n', size);
  length = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1 : size;
  if (length > kQuonLineLimit) return NextLine::kTooLong;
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

UnitsConverted records_to_quon(const ConversionOptions& options, ConversionState& state,
                               const unsigned char* input, std::size_t size, bool input_ends,
                               unsigned char* output, std::size_t capacity) {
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
    // The record is read where the input holds it; a record is bytes only.
    const auto& record = *reinterpret_cast<const VelmRecord*>(input + done.consumed);
    velm_to_quon_fields(record, options.mark_mode, *options.comment_table, state.fields, state.line,
                        state.unit_losses);
    // The LF bytes are counted only when the room is too small for a line of
    // nothing but LF bytes.
    const std::size_t room = capacity - done.produced;
    if (2 * state.line.length > room &&
        state.line.length + count_bytes(reinterpret_cast<const unsigned char*>(state.line.bytes), 0,
                                        state.line.length, '\n', '\n') >
            room) {
      return done;
    }
    done.produced += copy_with_crlf(state.line.bytes, state.line.length,
                                    reinterpret_cast<char*>(output + done.produced));
    done.consumed += kVelmRecordSize;
    ++done.units;
    account_unit(state, static_cast<std::int64_t>(kVelmRecordSize));
  }
}

UnitsConverted lines_to_velm(const ConversionOptions& options, ConversionState& state,
                             const unsigned char* input, std::size_t size, bool input_ends,
                             unsigned char* output, std::size_t capacity) {
  UnitsConverted done;
  for (;;) {
    if (capacity - done.produced < kVelmRecordSize) return done;
    const char* data = reinterpret_cast<const char*>(input + done.consumed);
    std::size_t length = 0;
    switch (next_line(state, data, size - done.consumed, input_ends, length)) {
      case NextLine::kLine:
        break;
      case NextLine::kMoreInput:
        return done;
      case NextLine::kTooLong:
        // Nothing of a line that long is held, so nothing of it is shown.
        state.in_line = data;
        state.in_line_length = 0;
        done.result = RESULT_QUON_DATA_ERROR;
        return done;
      case NextLine::kEnd:
        done.result = RESULT_DONE;
        return done;
    }
    state.in_line = data;
    state.in_line_length = length;
    // Only the first lines are looked at, in the order they are read.
    if (state.utf8_probe.lines < kUtf8ProbeLines) {
      probe_utf8_line(state.utf8_probe, reinterpret_cast<const unsigned char*>(data), length);
    }
    const ResultCode result = convert_line(options, state);
    if (result != RESULT_OK) {
      done.result = result;
      return done;
    }
    std::memcpy(output + done.produced, state.record.bytes, kVelmRecordSize);
    done.produced += kVelmRecordSize;
    done.consumed += length;
    ++done.units;
    // The bytes the line occupies in the input, through its line feed, also
    // those after a NUL inside it.
    account_unit(state, static_cast<std::int64_t>(length));
  }
}

}  // namespace

UnitsConverted convert_units(const ConversionOptions& options, ConversionState& state,
                             const unsigned char* input, std::size_t size, bool input_ends,
                             unsigned char* output, std::size_t capacity) {
  return options.direction == VELM_TO_QUON
             ? records_to_quon(options, state, input, size, input_ends, output, capacity)
             : lines_to_velm(options, state, input, size, input_ends, output, capacity);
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

void convert_record(const ConversionOptions& options, ConversionState& state) {
  velm_to_quon_fields(state.record, options.mark_mode, *options.comment_table, state.fields,
                      state.line, state.unit_losses);
}

ResultCode convert_line(const ConversionOptions& options, ConversionState& state) {
  return quon_fields_to_velm(state.in_line, state.in_line_length, options.mark_mode,
                             *options.comment_table, state.record, state.unit_losses);
}

void account_unit(ConversionState& state, std::int64_t input_bytes) {
  state.bytes_done += input_bytes;
  ++state.record_count;
  if (state.unit_losses.kinds != 0) {
    add_unit_losses(state.losses, state.unit_losses, state.record_count - 1);
  }
  update_progress(state);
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

std::size_t convert_records_to_lines(const ConversionOptions& options, const VelmRecord* records,
                                     std::size_t count, bool store_crlf, char* text,
                                     std::size_t room, std::size_t* ends, QuonFields& fields,
                                     LineBuffer& line, Losses& losses) {
  std::size_t end = 0;
  losses = {};
  UnitLosses unit;
  for (std::size_t k = 0; k < count; ++k) {
    velm_to_quon_fields(records[k], options.mark_mode, *options.comment_table, fields, line, unit);
    // Room for the line as though each byte were an LF, so that only lines
    // full of LF bytes can fail to fit, and the room is never counted.
    const std::size_t needed = store_crlf ? 2 * line.length : line.length;
    if (needed > room - end) return k;
    if (unit.kinds != 0) add_unit_losses(losses, unit, k);
    if (store_crlf) {
      end += copy_with_crlf(line.bytes, line.length, text + end);
    } else {
      std::memcpy(text + end, line.bytes, line.length);
      end += line.length;
    }
    ends[k] = end;
  }
  return count;
}

std::size_t convert_lines_to_records(const ConversionOptions& options, const char* text,
                                     const std::size_t* ends, std::size_t count,
                                     VelmRecord* records, Losses& losses, ResultCode& refused) {
  std::size_t start = 0;
  refused = RESULT_OK;
  losses = {};
  UnitLosses unit;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t end = ends[k];
    const ResultCode result = quon_fields_to_velm(text + start, end - start, options.mark_mode,
                                                  *options.comment_table, records[k], unit);
    if (result != RESULT_OK) {
      refused = result;
      return k;
    }
    if (unit.kinds != 0) add_unit_losses(losses, unit, k);
    start = end;
  }
  return count;
}

}  // namespace ruzuda

// Any bytes as the input of a conversion in either direction and mark mode,
// converted at once and then handed over in slices with output room of a few
// sizes, as a front end that reads a file piece by piece hands it over, and in
// pieces of whole units converted each on its own and merged in order, as the
// threads convert them. Checks that every way gives the same output bytes,
// units, result, tail, progress and losses, that each call consumes only whole
// units, that output room for one unit always converts one, and that a QUON
// input taken for VELM records by its first bytes converts nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/engine.h"
#include "fuzz_support.h"

namespace {

using namespace ruzuda;

struct Run {
  std::vector<unsigned char> output;
  std::size_t consumed = 0;
  std::size_t units = 0;
  ResultCode result = RESULT_OK;
  ConversionState state;
};

// The result, units, output, tail, progress and losses of two ways of one run.
void require_same_run(const Run& a, const Run& b) {
  FUZZ_REQUIRE(a.result == b.result);
  FUZZ_REQUIRE(a.units == b.units);
  FUZZ_REQUIRE(a.output == b.output);
  FUZZ_REQUIRE(a.state.unconverted_tail == b.state.unconverted_tail);
  FUZZ_REQUIRE(a.state.bytes_done == b.state.bytes_done);
  FUZZ_REQUIRE(a.state.record_count == b.state.record_count);
  FUZZ_REQUIRE(a.state.progress_text == b.state.progress_text);
  FUZZ_REQUIRE(ruzuda_fuzz::same_losses(a.state.losses, b.state.losses));
}

// Hands input over slice bytes at a time (0: all at once) with room bytes of
// output a call, each call given what the calls before left unconverted.
Run convert(const ConversionOptions& options, const unsigned char* input, std::size_t size,
            std::size_t slice, std::size_t room) {
  Run run;
  run.state.progress_total = static_cast<std::int64_t>(size);
  std::vector<unsigned char> output(room);
  std::size_t given = slice == 0 ? size : std::min(slice, size);
  for (;;) {
    const bool ends = given == size;
    const UnitsConverted step = convert_units(options, run.state, input + run.consumed,
                                              given - run.consumed, ends, output.data(), room);
    FUZZ_REQUIRE(step.produced <= room);
    FUZZ_REQUIRE(step.consumed <= given - run.consumed);
    // Whole units only: a record a unit on the VELM side of either direction.
    if (options.direction == QUON_TO_VELM) {
      FUZZ_REQUIRE(step.produced == step.units * kVelmRecordSize);
    } else {
      FUZZ_REQUIRE(step.consumed == step.units * kVelmRecordSize);
    }
    run.output.insert(run.output.end(), output.begin(), output.begin() + step.produced);
    run.consumed += step.consumed;
    run.units += step.units;
    run.result = step.result;
    if (step.result != RESULT_OK) return run;
    if (ends) {
      // With room for any unit, an ended input always ends or fails.
      FUZZ_REQUIRE(room < kMaxUnitOutputSize || step.units > 0);
      if (step.units == 0) return run;
    }
    given = std::min(size, given + (slice == 0 ? size : slice));
  }
}

// The input cut into pieces of up to piece_units whole units, each converted
// into a state of its own and merged into the run's in order.
Run convert_in_pieces(const ConversionOptions& options, const unsigned char* input,
                      std::size_t size, std::size_t piece_units) {
  Run run;
  run.state.progress_total = static_cast<std::int64_t>(size);
  ConversionState cutter;
  std::vector<std::size_t> input_ends(piece_units);
  std::vector<std::size_t> output_ends(piece_units);
  std::vector<std::uint8_t> kinds(piece_units);
  std::vector<unsigned char> output(piece_units * kMaxUnitOutputSize);
  ConversionState piece;
  for (;;) {
    std::size_t length = 0;
    ResultCode cut = RESULT_OK;
    if (options.direction == VELM_TO_QUON) {
      length = std::min(size - run.consumed, piece_units * kVelmRecordSize);
      if (run.consumed + length == size) cut = RESULT_DONE;
    } else {
      const UnitsConverted lines =
          cut_lines(cutter, input + run.consumed, size - run.consumed, true, piece_units);
      length = lines.consumed;
      cut = lines.result;
    }
    UnitLog log{input_ends.data(), output_ends.data(), kinds.data(), piece_units, 0};
    start_piece(piece, log, run.state.record_count);
    const UnitsConverted step = convert_piece(options, piece, log, input + run.consumed, length,
                                              cut == RESULT_DONE, output.data(), output.size());
    FUZZ_REQUIRE(step.units == log.units);
    FUZZ_REQUIRE(log.units <= piece_units);
    add_piece_notes(run.state, piece, log, log.units, run.state.record_count);
    for (std::size_t k = 0; k < log.units;) k += account_piece_units(run.state, log, k, log.units);
    run.output.insert(run.output.end(), output.begin(), output.begin() + step.produced);
    run.consumed += step.consumed;
    run.units += step.units;
    if (step.result != RESULT_OK || cut != RESULT_OK) {
      run.result = step.result != RESULT_OK ? step.result : cut;
      if (cut == RESULT_DONE && step.result != RESULT_QUON_DATA_ERROR &&
          cutter.unconverted_tail > 0) {
        run.state.unconverted_tail = cutter.unconverted_tail;
      }
      return run;
    }
  }
}

// After the refused line of state, the input read on from the line's first
// byte (size bytes from there) slice bytes at a time (0: all at once): the
// later lines refused the same way.
std::uint64_t count_later_refusals(const ConversionState& state, const unsigned char* input,
                                   std::size_t size, std::size_t slice) {
  RefusalCount count = start_refusal_count(state.in_line, state.in_line_length);
  ConversionState reading;
  std::size_t consumed = 0;
  std::size_t given = slice == 0 ? size : std::min(slice, size);
  for (;;) {
    const UnitsConverted done =
        count_refusals(reading, count, input + consumed, given - consumed, given == size);
    FUZZ_REQUIRE(done.consumed <= given - consumed);
    consumed += done.consumed;
    if (done.result == RESULT_DONE) return count.alike;
    FUZZ_REQUIRE(done.result == RESULT_OK);
    // An input that has ended is read to its end in one call.
    FUZZ_REQUIRE(given < size);
    given = std::min(size, given + (slice == 0 ? size : slice));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const CommentTable table = ruzuda_fuzz::fixed_comment_table();
  const ConversionOptions options{(data[0] & 1) ? QUON_TO_VELM : VELM_TO_QUON,
                                  (data[0] & 2) ? MARK_CONVERT : MARK_AS_IS, &table};
  const std::size_t slice = data[1] == 0 ? 1 : data[1];
  const unsigned char* input = data + 2;
  const std::size_t length = size - 2;

  const Run whole =
      convert(options, input, length, 0, std::max<std::size_t>(length * 2 + 1, kMaxUnitOutputSize));
  FUZZ_REQUIRE(whole.result != RESULT_OK);
  if (options.direction == QUON_TO_VELM) {
    // A QUON input taken for VELM records yields no contact, and a first part
    // of it tells the same as the whole input, or nothing.
    const FileKind kind = plain_file_kind(input, length, true);
    if (kind == FileKind::kVelmRecords) FUZZ_REQUIRE(whole.units == 0);
    const std::size_t part = std::min(length, slice);
    const FileKind early = plain_file_kind(input, part, part == length);
    FUZZ_REQUIRE(early == FileKind::kNoOpinion || early == kind);
  }
  for (const std::size_t room :
       {kMaxUnitOutputSize, kMaxUnitOutputSize + 1000, std::size_t{1} << 16}) {
    const Run sliced = convert(options, input, length, slice, room);
    require_same_run(sliced, whole);
    FUZZ_REQUIRE(sliced.consumed == whole.consumed);
  }
  const Run pieces = convert_in_pieces(options, input, length, slice % 7 + 1);
  require_same_run(pieces, whole);
  FUZZ_REQUIRE(utf8_text_sign(Language::kEnglish, options.direction, pieces.state, pieces.result) ==
               utf8_text_sign(Language::kEnglish, options.direction, whole.state, whole.result));
  FUZZ_REQUIRE(pieces.state.utf8_probe.utf16_mark == whole.state.utf8_probe.utf16_mark);
  if (whole.result == RESULT_QUON_DATA_ERROR) {
    // Every byte before the refused line was a line converted.
    const auto from = static_cast<std::size_t>(whole.state.bytes_done);
    FUZZ_REQUIRE(from <= length);
    const std::uint64_t alike = count_later_refusals(whole.state, input + from, length - from, 0);
    FUZZ_REQUIRE(count_later_refusals(whole.state, input + from, length - from, slice) == alike);
    // Each later line refused ends at an LF, but a last one at the input's end.
    FUZZ_REQUIRE(alike <=
                 static_cast<std::uint64_t>(std::count(input + from, input + length, '\n')));
  }
  return 0;
}

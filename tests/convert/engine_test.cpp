// The engine on its own: whole units from input bytes to output bytes, fed
// whole or in slices, with the ends of an input, the output's room, the
// progress and the losses it reports, and the texts of the loss warnings.
#include "convert/engine.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/loss_warnings.h"
#include "gtest/gtest.h"

namespace ruzuda {
namespace {

using namespace std::string_literals;

// A QUON line with texts[k] quoted in field k, the rest empty, through CR LF.
std::string line_of(const std::vector<std::pair<std::size_t, std::string>>& texts,
                    std::string_view end = "\r\n") {
  // An index in texts is used unchecked, so it must lie below kQuonFieldCount. A text is neither
  // escaped nor measured, which lets the tests put quotes, raw bytes or overlong text into a
  // field.
  std::vector<std::string> fields(kQuonFieldCount);
  for (const auto& [k, text] : texts) fields[k] = text;
  std::string line;
  // A comma follows every field, the last one too, and an empty field gets no quotes. Text in
  // field 3 thus follows three commas and a quote: line_of({{3, "ab"}}) starts with ,,,"ab", and
  // its text begins at the fifth byte, the place the UTF-8 warnings below count on.
  for (const std::string& text : fields) line += (text.empty() ? "" : "\"" + text + "\"") + ",";
  return line + std::string(kQuonTrailingEmptyFields, ',') + std::string(end);
}

// A record all zero but for a name (bytes 0..19) and a first name (20..39).
std::string record_of(std::string_view name, std::string_view first_name = {}) {
  std::string record(kVelmRecordSize, '\0');
  // As many bytes are replaced as are put in, so the record keeps its size as long as the names
  // fit. A name over 20 bytes would be overwritten in part by a first name.
  record.replace(0, name.size(), name);
  record.replace(20, first_name.size(), first_name);
  return record;
}

// What convert() gathers over its calls: output, consumed and units are sums, result is the last
// call's, and state is the one object that all the calls shared.
struct Outcome {
  std::string output;
  std::size_t consumed = 0;
  std::size_t units = 0;
  ResultCode result = RESULT_OK;
  ConversionState state;
};

// The options hold only a pointer to this table, so it stands at namespace scope and outlives
// every ConversionOptions built here.
const CommentTable kNoComments{};

// Converts input handed over slice bytes at a time (all of it with slice 0),
// each call given what the calls before left unconverted, and output room of
// room bytes; stops at the first result that is not RESULT_OK once the input
// has ended, or when a call converts nothing more.
Outcome convert(Direction direction, const std::string& input, std::size_t slice = 0,
                std::size_t room = 1 << 16) {
  const ConversionOptions options{direction, MARK_AS_IS, &kNoComments};
  Outcome outcome;
  // The engine is handed only a part of the input at a time, so the total that its percentages
  // refer to has to be set from outside, before the first call.
  outcome.state.progress_total = static_cast<std::int64_t>(input.size());
  std::vector<unsigned char> output(room);
  // given counts the input bytes made available so far, from the input's start, not the bytes of
  // the next call. Slice 0 makes the whole input available at once.
  std::size_t given = slice == 0 ? input.size() : std::min(slice, input.size());
  for (;;) {
    const bool ends = given == input.size();
    // The call starts at the first unconverted byte. If a slice ends inside a unit, the next call
    // gets that unit again from its start, one slice longer.
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data()) + outcome.consumed;
    const UnitsConverted step = convert_units(options, outcome.state, bytes,
                                              given - outcome.consumed, ends, output.data(), room);
    // The buffer is used afresh by each call, so the bytes produced have to be appended before the
    // next one.
    outcome.output.append(reinterpret_cast<const char*>(output.data()), step.produced);
    outcome.consumed += step.consumed;
    outcome.units += step.units;
    outcome.result = step.result;
    if (step.result != RESULT_OK) return outcome;
    // With output room too small for a unit the engine reports RESULT_OK and converts nothing.
    // Without this exit such a run would loop forever, since no further input can change the
    // outcome.
    if (ends && step.units == 0) return outcome;
    given = std::min(input.size(), given + (slice == 0 ? input.size() : slice));
  }
}

// One input with the outcome expected of it. The pieces test further down uses only the label, the
// direction and the input, and takes its expectations from convert(), so the cases added there
// leave output and consumed as placeholders.
struct WholeInputCase {
  const char* label;
  Direction direction;
  std::string input;
  std::string output;
  std::size_t units;
  ResultCode result;
  std::size_t consumed;
  std::size_t tail;  // unconverted_tail
};

std::vector<WholeInputCase> whole_input_cases() {
  // The lines and records are made in matching pairs: field 3 goes with the name at byte 0 and
  // field 4 with the first name at byte 20. The same four strings therefore serve as input in one
  // direction and as expected output in the other.
  const std::string ab = line_of({{3, "ab"}});
  const std::string cd = line_of({{3, "cd"}, {4, "ef"}});
  const std::string ab_record = record_of("ab");
  const std::string cd_record = record_of("cd", "ef");
  // consumed covers converted units alone, save that a lone end-of-file mark is neither consumed
  // nor counted in the tail. Where the final line lacks its CR LF, both lines have the length of
  // ab, as "ab" and "cd" are two bytes each, hence 2 * ab.size() - 2. A refused line is not
  // consumed, and the good line after it is not converted.
  return {
      {"records become lines through CR LF", VELM_TO_QUON, ab_record + cd_record, ab + cd, 2,
       RESULT_DONE, 2 * kVelmRecordSize, 0},
      {"a tail shorter than a record is no record", VELM_TO_QUON, ab_record + "xyz", ab, 1,
       RESULT_DONE, kVelmRecordSize, 3},
      {"no record at all", VELM_TO_QUON, "", "", 0, RESULT_DONE, 0, 0},
      {"lines become records", QUON_TO_VELM, ab + cd, ab_record + cd_record, 2, RESULT_DONE,
       ab.size() + cd.size(), 0},
      {"a line may end with LF alone", QUON_TO_VELM, line_of({{3, "ab"}}, "\n"), ab_record, 1,
       RESULT_DONE, ab.size() - 1, 0},
      {"a final line without LF is a contact", QUON_TO_VELM, ab + line_of({{3, "cd"}}, ""),
       ab_record + record_of("cd"), 2, RESULT_DONE, 2 * ab.size() - 2, 0},
      {"a final line may begin with a comma", QUON_TO_VELM, line_of({}, ""), record_of(""), 1,
       RESULT_DONE, line_of({}, "").size(), 0},
      {"a lone end-of-file mark is no data left out", QUON_TO_VELM, ab + "\x1a", ab_record, 1,
       RESULT_DONE, ab.size(), 0},
      {"two end-of-file marks are", QUON_TO_VELM, ab + "\x1a\x1a", ab_record, 1, RESULT_DONE,
       ab.size(), 2},
      {"a lone CR at the end is", QUON_TO_VELM, ab + "\r", ab_record, 1, RESULT_DONE, ab.size(), 1},
      {"a line that is no QUON line stops the input", QUON_TO_VELM, ab + "\"x\r\n" + cd, ab_record,
       1, RESULT_QUON_DATA_ERROR, ab.size(), 0},
      {"no line at all", QUON_TO_VELM, "", "", 0, RESULT_DONE, 0, 0},
  };
}

TEST(EngineUnits, WholeUnitsConvertAndTheInputsEndIsToldApart) {
  for (const WholeInputCase& c : whole_input_cases()) {
    SCOPED_TRACE(c.label);
    const Outcome outcome = convert(c.direction, c.input);
    EXPECT_EQ(outcome.output, c.output);
    EXPECT_EQ(outcome.units, c.units);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.consumed, c.consumed);
    EXPECT_EQ(outcome.state.unconverted_tail, c.tail);
    EXPECT_EQ(outcome.state.record_count, c.units);
    // bytes_done must agree with the units converted: a refused line or a tail left over does not
    // count as done.
    EXPECT_EQ(outcome.state.bytes_done, static_cast<std::int64_t>(c.consumed));
  }
}

TEST(EngineUnits, SlicesOfAnyLengthGiveTheBytesOfTheWholeInput) {
  for (const WholeInputCase& c : whole_input_cases()) {
    // Slices of one byte part a CR from its LF and show the engine an end-of-file mark before it
    // knows what follows. The longest slice can end in the middle of a later unit, after whole
    // ones. Whatever the cut, the outcome has to be that of the case converted whole.
    for (const std::size_t slice : {1, 2, 7, 100, 767, 768, 769, 2000}) {
      SCOPED_TRACE(std::string(c.label) + ", slices of " + std::to_string(slice));
      const Outcome outcome = convert(c.direction, c.input, slice);
      EXPECT_EQ(outcome.output, c.output);
      EXPECT_EQ(outcome.units, c.units);
      EXPECT_EQ(outcome.result, c.result);
      EXPECT_EQ(outcome.consumed, c.consumed);
      EXPECT_EQ(outcome.state.unconverted_tail, c.tail);
    }
  }
}

// These inputs are handed over with ends false. The same bytes at a real end would be settled at
// once, as a tail, a final line or an ignored mark, so the engine must hold back: consume nothing,
// report RESULT_OK and leave the tail at 0.
TEST(EngineUnits, AnInputNotYetEndedWaitsForTheRestOfAUnit) {
  const ConversionOptions to_quon{VELM_TO_QUON, MARK_AS_IS, &kNoComments};
  const ConversionOptions to_velm{QUON_TO_VELM, MARK_AS_IS, &kNoComments};
  const std::string record = record_of("ab");
  const std::string line = line_of({{3, "ab"}});
  struct Case {
    const char* label;
    // A reference, so the two options objects above must outlive the cases.
    const ConversionOptions& options;
    std::string input;
  };
  const Case cases[] = {
      {"part of a record", to_quon, record.substr(0, kVelmRecordSize - 1)},
      {"a line without its LF", to_velm, line.substr(0, line.size() - 1)},
      {"an end-of-file mark that may be followed", to_velm, "\x1a"},
  };
  // Room for a whole unit, so that a call converting nothing can only be waiting for input, not
  // for output.
  unsigned char output[kMaxUnitOutputSize];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConversionState state;
    const UnitsConverted step =
        convert_units(c.options, state, reinterpret_cast<const unsigned char*>(c.input.data()),
                      c.input.size(), false, output, sizeof output);
    EXPECT_EQ(step.result, RESULT_OK);
    EXPECT_EQ(step.units, 0u);
    EXPECT_EQ(step.consumed, 0u);
    EXPECT_EQ(state.unconverted_tail, 0u);
  }
}

// The rooms lie at the borders: a record takes exactly kVelmRecordSize bytes, so one byte less
// than two records holds one, and a line fits when the room equals its own length.
TEST(EngineUnits, OutputRoomForOneUnitConvertsOneUnitACall) {
  const std::string records = record_of("ab") + record_of("cd");
  const std::string lines = line_of({{3, "ab"}}) + line_of({{3, "cd"}});
  struct Case {
    const char* label;
    Direction direction;
    std::string input;
    std::size_t room;
    std::size_t units_first_call;
  };
  const Case cases[] = {
      {"no room for a record", QUON_TO_VELM, lines, kVelmRecordSize - 1, 0},
      {"room for one record", QUON_TO_VELM, lines, 2 * kVelmRecordSize - 1, 1},
      {"no room for a line", VELM_TO_QUON, records, line_of({{3, "ab"}}).size() - 1, 0},
      {"room for one line", VELM_TO_QUON, records, line_of({{3, "ab"}}).size(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConversionState state;
    const ConversionOptions options{c.direction, MARK_AS_IS, &kNoComments};
    std::vector<unsigned char> output(c.room);
    const UnitsConverted step =
        convert_units(options, state, reinterpret_cast<const unsigned char*>(c.input.data()),
                      c.input.size(), true, output.data(), c.room);
    // Too little room is no error, and RESULT_DONE is not reported either while units remain,
    // although the input has ended. A caller learns of it only by units being 0 or input being
    // left over.
    EXPECT_EQ(step.result, RESULT_OK);
    EXPECT_EQ(step.units, c.units_first_call);
    EXPECT_EQ(state.record_count, c.units_first_call);
    // The cases without room for a unit stop here: convert() would return after its first call
    // with nothing converted, so there is no whole output to compare.
    if (c.units_first_call > 0) {
      // The rest follows with the same room, and the whole matches one call.
      const Outcome piecewise = convert(c.direction, c.input, 0, c.room);
      EXPECT_EQ(piecewise.output, convert(c.direction, c.input).output);
      EXPECT_EQ(piecewise.result, RESULT_DONE);
    }
  }
}

// A line longer than a line may be is read past without being held: its LF
// refuses it, while the input's end inside it makes it a final fragment like
// any other, ignored when it is no line, whatever its length.
TEST(EngineUnits, ALineLongerThanALineMayBeIsReadPastWithNothingOfItHeld) {
  const std::string ab = line_of({{3, "ab"}});
  // The limit includes the LF: kQuonLineLimit - 1 bytes and the LF make exactly kQuonLineLimit,
  // which is still held. One more "x" in front, as in the second case, puts the line over it.
  const std::string longest = std::string(kQuonLineLimit - 1, 'x') + "\n";
  // Longer than the limit by itself, even before another piece of it or an LF follows.
  const std::string beyond(kQuonLineLimit + 1, '\0');
  struct Case {
    const char* label;
    std::string input;
    ResultCode result;
    // A refused line within the limit is held whole, so its length is kept; one that was read past
    // leaves 0. The value is not compared for the case that ends in RESULT_DONE.
    std::size_t held;  // in_line_length after a refusal
    std::uint64_t tail;
  };
  // The last two cases differ in one byte. A final fragment starting with a zero byte is no line
  // and goes to the tail, 2 * beyond.size() bytes of it, while one starting with a quote counts as
  // a line and is refused for its length.
  const Case cases[] = {
      {"as long as a line may be: read, and refused as no QUON line", ab + longest,
       RESULT_QUON_DATA_ERROR, kQuonLineLimit, 0},
      {"a byte longer", ab + "x" + longest, RESULT_QUON_DATA_ERROR, 0, 0},
      {"far longer, ending in LF", ab + beyond + beyond + "\r\n" + ab, RESULT_QUON_DATA_ERROR, 0,
       0},
      {"a final fragment of no line, far longer", ab + beyond + beyond, RESULT_DONE, 0,
       2 * beyond.size()},
      {"a final fragment that starts as a line does, far longer", ab + "\"" + beyond,
       RESULT_QUON_DATA_ERROR, 0, 0},
  };
  for (const Case& c : cases) {
    // Slices of 300000 bytes make the overlong line arrive in steps, and kQuonLineLimit + 7 hands
    // over more than the limit in a single call. The outcome may not depend on which it was.
    for (const std::size_t slice : {std::size_t{0}, std::size_t{300000}, kQuonLineLimit + 7}) {
      SCOPED_TRACE(testing::Message() << c.label << ", slices of " << slice);
      const Outcome outcome = convert(QUON_TO_VELM, c.input, slice);
      EXPECT_EQ(outcome.result, c.result);
      EXPECT_EQ(outcome.units, 1u);
      EXPECT_EQ(outcome.output, record_of("ab"));
      EXPECT_EQ(outcome.state.unconverted_tail, c.tail);
      if (c.result == RESULT_QUON_DATA_ERROR) {
        EXPECT_EQ(outcome.state.in_line_length, c.held);
      }
    }
  }
}

// Four records of equal size against a total of all four, so each one adds 25 percent.
TEST(EngineUnits, TheProgressStepsWithTheUnitsAccountedFor) {
  const std::string records = record_of("a") + record_of("b") + record_of("c") + record_of("d");
  const ConversionOptions options{VELM_TO_QUON, MARK_AS_IS, &kNoComments};
  // One state serves all four calls, because the percentage builds on the bytes done by the calls
  // before.
  ConversionState state;
  state.progress_total = static_cast<std::int64_t>(records.size());
  unsigned char output[kMaxUnitOutputSize];
  // Has to be set before the conversion that draws the text, as it is put in front of
  // progress_text, which the last check compares whole.
  state.progress_lead = "\x1b[u";  // each redraw goes back to the saved cursor
  const int expected[] = {25, 50, 75, 100};
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    // ends stays false even for the last record: 100 percent comes from the bytes accounted for,
    // not from having been told of the end.
    const UnitsConverted step =
        convert_units(options, state,
                      reinterpret_cast<const unsigned char*>(records.data()) + k * kVelmRecordSize,
                      kVelmRecordSize, false, output, sizeof output);
    EXPECT_EQ(step.units, 1u);
    EXPECT_EQ(state.shown_percent, expected[k]);
  }
  // The text holds only the latest redraw, not the four of them in a row.
  EXPECT_EQ(
      state.progress_text,
      "\x1b[u"s + "\x82\xbd\x82\xbe\x82\xa2\x82\xdc\x95\xcf\x8a\xb7\x92\x86 ( 100 % / 100 %)");
}

TEST(EngineUnits, LossesAreCountedForTheUnitsConverted) {
  // One byte more than the 20 the record keeps for the name, so the expected loss is 21 bytes kept
  // as 20.
  const std::string too_long = std::string(21, 'n');
  const std::string lines = line_of({{3, "ab"}}) + line_of({{3, too_long}}) +
                            line_of({{3, too_long}}) + line_of({{6, "later"}});
  // With slices of one byte a line is offered many times before it is complete. It must still be
  // counted once, when it is converted.
  for (const std::size_t slice : {0, 1, 300}) {
    SCOPED_TRACE(slice);
    const Outcome outcome = convert(QUON_TO_VELM, lines, slice);
    ASSERT_EQ(outcome.result, RESULT_DONE);
    const LossTally& cut = outcome.state.losses.kinds[kLossFieldCut];
    EXPECT_EQ(cut.units, 2u);
    EXPECT_EQ(cut.first_unit, 1u);
    EXPECT_EQ(cut.first.field, 3u);
    EXPECT_EQ(cut.first.bytes, 21u);
    EXPECT_EQ(cut.first.kept, 20u);
    const LossTally& date = outcome.state.losses.kinds[kLossDateCopied];
    EXPECT_EQ(date.units, 1u);
    EXPECT_EQ(date.first_unit, 3u);
  }
}

TEST(EngineUnits, FragmentsOfAnEndedText) {
  struct FragmentCase {
    std::string bytes;
    FinalFragment kind;
  };
  // The first byte decides for text: a quote or a comma makes a line, while a space before the
  // quote does not. An end-of-file mark is recognised only when it is the whole fragment, so two
  // of them are not data, and neither is an empty fragment.
  const FragmentCase fragments[] = {
      {"\"name\"", FinalFragment::kLine},      {",,", FinalFragment::kLine},
      {"\x1a", FinalFragment::kEndOfFileMark}, {"\x1a\x1a", FinalFragment::kNotData},
      {"\r", FinalFragment::kNotData},         {" \"", FinalFragment::kNotData},
      {"", FinalFragment::kNotData},
  };
  for (const FragmentCase& c : fragments) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(final_fragment_kind(c.bytes.data(), c.bytes.size()), c.kind);
  }
}

// A run's input converted in pieces of whole units, each on its own (as the
// threads do) and merged into the run in order, as far as the output took
// the units of each: pieces of pieces_of units, the last piece's output
// taking only taken_of_last of them when that is not SIZE_MAX.
struct Merged {
  std::string output;
  ResultCode result = RESULT_OK;
  ConversionState state;
  std::vector<std::string> progress;  // the progress text after each unit
};

// Each round cuts off a piece, converts it with a state of its own and merges it into
// merged.state. The cutter, the pieces and the run have separate states, and only the merge calls
// and the tail step at the end carry something over to the run.
Merged convert_in_pieces(Direction direction, const std::string& input, std::size_t pieces_of,
                         std::size_t taken_of_last = SIZE_MAX) {
  const ConversionOptions options{direction, MARK_AS_IS, &kNoComments};
  Merged merged;
  merged.state.progress_total = static_cast<std::int64_t>(input.size());
  ConversionState cutter;
  // The three log arrays and the output buffer are reused for every piece, so a piece has to be
  // merged and its output copied before the next is converted. They have room for pieces_of full
  // units, which keeps the output from ending a piece early.
  std::vector<std::size_t> input_ends(pieces_of);
  std::vector<std::size_t> output_ends(pieces_of);
  std::vector<std::uint8_t> kinds(pieces_of);
  std::vector<unsigned char> output(pieces_of * kMaxUnitOutputSize);
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  std::size_t start = 0;
  for (;;) {
    // Where the piece ends: whole records, or the lines the engine finds.
    std::size_t size = 0;
    ResultCode cut_result = RESULT_OK;
    if (direction == VELM_TO_QUON) {
      // Records have a fixed size, so no search is needed. The last piece can include a tail
      // shorter than a record, which is then the converter's to report.
      size = std::min(input.size() - start, pieces_of * kVelmRecordSize);
      if (start + size == input.size()) cut_result = RESULT_DONE;
    } else {
      // The whole rest of the input is offered with its end told, and pieces_of alone limits the
      // cut. A fragment that is no line is left out of the size and noted in the cutter's state.
      const UnitsConverted cut =
          cut_lines(cutter, bytes + start, input.size() - start, true, pieces_of);
      size = cut.consumed;
      cut_result = cut.result;
    }
    // Only the piece that reaches the input's end may treat a line without LF as complete.
    const bool ends = cut_result == RESULT_DONE;
    ConversionState piece;
    UnitLog log{input_ends.data(), output_ends.data(), kinds.data(), pieces_of, 0};
    // record_count is the number of units merged from the pieces before, and so the 0-based number
    // of this piece's first unit in the whole run.
    start_piece(piece, log, merged.state.record_count);
    const UnitsConverted done =
        convert_piece(options, piece, log, bytes + start, size, ends, output.data(), output.size());
    // The cut may report the end while the converter refuses a line, or the converter may refuse a
    // line in a piece that is not the input's last. Either one ends the run.
    const bool last = done.result != RESULT_OK || cut_result != RESULT_OK;
    const std::size_t taken = last ? std::min(taken_of_last, log.units) : log.units;
    // Called before the units are accounted for, while record_count still stands at this piece's
    // first unit, which is the value passed as the last argument.
    add_piece_notes(merged.state, piece, log, taken, merged.state.record_count);
    for (std::size_t k = 0; k < taken;) {
      // Units that share one progress text are accounted for in one step, and the return value
      // says how many they were. Inserting that many copies gives progress one entry per unit,
      // comparable with progress_by_units(). The loop relies on at least one unit per step.
      const std::size_t same = account_piece_units(merged.state, log, k, taken);
      merged.progress.insert(merged.progress.end(), same, merged.state.progress_text);
      k += same;
    }
    // output_ends holds the end of each unit's output within the piece, so the last taken unit's
    // entry is the length to keep. With nothing taken there is no such entry, and taken - 1 would
    // wrap around.
    merged.output.append(reinterpret_cast<const char*>(output.data()),
                         taken == 0 ? 0 : output_ends[taken - 1]);
    start += done.consumed;
    if (last) {
      // The converter's result comes first: a cut accepts malformed lines, so it can say
      // RESULT_DONE about a piece in which a line is refused.
      merged.result = done.result != RESULT_OK ? done.result : cut_result;
      // The converter never saw a fragment that the cut left out, so its length comes from the
      // cutter. After a refusal it is not taken over: a run over the whole input stops at the
      // refused line and never reaches the fragment. With records the cutter does not run, and the
      // tail from the merge stands.
      if (cut_result == RESULT_DONE && done.result != RESULT_QUON_DATA_ERROR &&
          cutter.unconverted_tail > 0) {
        merged.state.unconverted_tail = cutter.unconverted_tail;
      }
      return merged;
    }
  }
}

// What the whole input gives unit by unit: the progress text after each,
// each unit handed over on its own.
std::vector<std::string> progress_by_units(Direction direction, const std::string& input) {
  std::vector<std::string> texts;
  const ConversionOptions options{direction, MARK_AS_IS, &kNoComments};
  ConversionState state;
  state.progress_total = static_cast<std::int64_t>(input.size());
  std::vector<unsigned char> output(kMaxUnitOutputSize);
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  std::size_t consumed = 0;
  for (;;) {
    // For lines, find() gives npos when no LF is left, and npos + 1 wraps to 0. The next line
    // turns that, or a record reaching past the input, into the input's end.
    std::size_t end =
        direction == VELM_TO_QUON ? consumed + kVelmRecordSize : input.find('\n', consumed) + 1;
    if (end == 0 || end > input.size()) end = input.size();
    const UnitsConverted step = convert_units(options, state, bytes + consumed, end - consumed,
                                              end == input.size(), output.data(), output.size());
    consumed += step.consumed;
    // Nothing converted means the end, a tail or a refused line; none of them adds a progress
    // text.
    if (step.units == 0) return texts;
    texts.push_back(state.progress_text);
  }
}

void expect_same_tallies(const Losses& got, const Losses& want) {
  for (std::size_t kind = 0; kind < kLossKindCount; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(got.kinds[kind].units, want.kinds[kind].units);
    // Without a unit of this kind the first place means nothing, so it is not compared.
    if (want.kinds[kind].units == 0) continue;
    EXPECT_EQ(got.kinds[kind].first_unit, want.kinds[kind].first_unit);
    EXPECT_EQ(got.kinds[kind].first.field, want.kinds[kind].first.field);
    EXPECT_EQ(got.kinds[kind].first.bytes, want.kinds[kind].first.bytes);
  }
}

// Lines with losses and a sign of UTF-8 in the third, among plain ones.
std::string lines_with_losses_and_utf8() {
  // Seven lines, a number the tests below rely on. Names too long for their field are in the
  // second and the sixth line, so a tally's first place and its count can be checked apart, and
  // the UTF-8 bytes are in the third.
  return line_of({{3, "ab"}}) + line_of({{3, std::string(21, 'n')}}) +
         line_of({{4, "Jos\xC3\xA9"}}) + line_of({{6, "2019/05/01"}}) + line_of({{3, "cd"}}) +
         line_of({{3, std::string(25, 'm')}, {6, "R1/5/1"}}) + line_of({{3, "ef"}});
}

TEST(EnginePieces, PiecesMergedInOrderGiveTheRunOfTheWholeInput) {
  std::vector<WholeInputCase> cases = whole_input_cases();
  const std::string lossy = lines_with_losses_and_utf8();
  cases.push_back({"lines with losses and UTF-8", QUON_TO_VELM, lossy, "", 7, RESULT_DONE, 0, 0});
  cases.push_back({"a refused line after losses", QUON_TO_VELM, lossy + "\"x\r\n" + lossy, "", 7,
                   RESULT_QUON_DATA_ERROR, 0, 0});
  cases.push_back({"a refused line, and a fragment at the end", QUON_TO_VELM,
                   lossy + "\"x\r\n" + lossy + "\r", "", 7, RESULT_QUON_DATA_ERROR, 0, 0});
  for (const WholeInputCase& c : cases) {
    // The run over the whole input in a single call is the yardstick for every way of cutting it.
    const Outcome whole = convert(c.direction, c.input);
    // Pieces of 1 make every unit a merge of its own; pieces of 64 hold more units than any case
    // has, so the run is a single piece. With 2 and 3 the losses of the seven lines fall on both
    // sides of a border.
    for (const std::size_t pieces_of : {1, 2, 3, 64}) {
      SCOPED_TRACE(testing::Message() << c.label << ", pieces of " << pieces_of);
      const Merged merged = convert_in_pieces(c.direction, c.input, pieces_of);
      EXPECT_EQ(merged.output, whole.output);
      EXPECT_EQ(merged.result, whole.result);
      EXPECT_EQ(merged.state.record_count, whole.state.record_count);
      EXPECT_EQ(merged.state.bytes_done, whole.state.bytes_done);
      EXPECT_EQ(merged.progress, progress_by_units(c.direction, c.input));
      EXPECT_EQ(merged.state.unconverted_tail, whole.state.unconverted_tail);
      expect_same_tallies(merged.state.losses, whole.state.losses);
      EXPECT_EQ(utf8_text_sign(Language::kEnglish, c.direction, merged.state, merged.result),
                utf8_text_sign(Language::kEnglish, c.direction, whole.state, whole.result));
      // After a refusal the run must also hold the refused line itself, as in a direct run,
      // although it was a piece's state that met it.
      if (whole.result == RESULT_QUON_DATA_ERROR) {
        EXPECT_EQ(std::string(merged.state.in_line, merged.state.in_line_length),
                  std::string(whole.state.in_line, whole.state.in_line_length));
      }
    }
  }
}

// Merged only as far as the output took it, a piece adds the losses of those
// units alone, and its first places stay those of the first units.
TEST(EnginePieces, APrefixOfAPieceCarriesOnlyItsOwnLosses) {
  const std::string lossy = lines_with_losses_and_utf8();
  for (std::size_t taken = 0; taken <= 7; ++taken) {
    SCOPED_TRACE(taken);
    const Merged merged = convert_in_pieces(QUON_TO_VELM, lossy, 7, taken);
    std::string kept;
    std::size_t at = 0;
    // Each step moves past one LF, so at ends up behind the taken-th line. With taken 0 the prefix
    // is empty and so are its losses.
    for (std::size_t k = 0; k < taken; ++k) at = lossy.find('\n', at) + 1;
    kept = lossy.substr(0, at);
    const Outcome prefix = convert(QUON_TO_VELM, kept);
    EXPECT_EQ(merged.state.record_count, taken);
    expect_same_tallies(merged.state.losses, prefix.state.losses);
    // The UTF-8 name is in the third line, so two units taken give no sign and three do, even
    // though the piece itself had read all seven lines.
    EXPECT_EQ(utf8_text_sign(Language::kEnglish, QUON_TO_VELM, merged.state, RESULT_DONE).empty(),
              taken < 3);
  }
}

// Units added and then dropped again, the last ones first: what is left is
// what the units before them lost.
TEST(EnginePieces, DroppingTheLastUnitsLeavesTheLossesOfThoseBefore) {
  const std::string lossy = lines_with_losses_and_utf8();
  const Merged all = convert_in_pieces(QUON_TO_VELM, lossy, 64);
  // The kinds of each line, as a piece logs them.
  const ConversionOptions options{QUON_TO_VELM, MARK_AS_IS, &kNoComments};
  ConversionState piece;
  std::size_t input_ends[8];
  std::size_t output_ends[8];
  std::uint8_t kinds[8];
  // The capacity of 8 is above the seven lines, so the log does not cut the piece short.
  UnitLog log{input_ends, output_ends, kinds, 8, 0};
  start_piece(piece, log, 0);
  std::vector<unsigned char> output(8 * kVelmRecordSize);
  convert_piece(options, piece, log, reinterpret_cast<const unsigned char*>(lossy.data()),
                lossy.size(), true, output.data(), output.size());
  ASSERT_EQ(log.units, 7u);
  for (std::size_t dropped = 0; dropped <= 7; ++dropped) {
    SCOPED_TRACE(dropped);
    // A fresh copy for each count, as the drop changes the tallies in place.
    Losses losses = all.state.losses;
    // The pointer goes to the first of the dropped units: with dropped at 2 it is kinds + 5, the
    // sixth and the seventh line. The expected tallies are those of a run that took only the first
    // 7 - dropped units.
    drop_last_units(losses, kinds + 7 - dropped, dropped);
    expect_same_tallies(losses,
                        convert_in_pieces(QUON_TO_VELM, lossy, 7, 7 - dropped).state.losses);
  }
}

// The lines a cut finds are those the conversion takes, no more than asked
// for, with the end of the input told whatever the count.
TEST(EnginePieces, CutsFindTheLinesTheConversionTakes) {
  const std::string ab = line_of({{3, "ab"}});
  struct Case {
    const char* label;
    std::string input;
    bool ends;
    std::size_t max_lines;
    std::size_t lines;
    std::size_t consumed;
    ResultCode result;
    std::uint64_t tail;
  };
  // A cut looks for line ends and does not judge the contents: "bad" and its CR LF count as a line
  // of 5 bytes. In the fragment case one line is asked for and found, and still the end and the
  // tail of 1 are told, so no further call is needed to learn of them.
  const Case cases[] = {
      {"no more lines than asked for", ab + ab + ab, false, 2, 2, 2 * ab.size(), RESULT_OK, 0},
      {"a line not yet ended waits", ab + "\"x", false, 5, 1, ab.size(), RESULT_OK, 0},
      {"a final line without LF", ab + "\"x", true, 5, 2, ab.size() + 2, RESULT_DONE, 0},
      {"the end told after the last line asked for", ab + ab, true, 2, 2, 2 * ab.size(),
       RESULT_DONE, 0},
      {"a final fragment left out", ab + "\r", true, 1, 1, ab.size(), RESULT_DONE, 1},
      {"a malformed line is the converter's to refuse", ab + "bad\r\n", false, 5, 2, ab.size() + 5,
       RESULT_OK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ConversionState state;
    const UnitsConverted cut =
        cut_lines(state, reinterpret_cast<const unsigned char*>(c.input.data()), c.input.size(),
                  c.ends, c.max_lines);
    EXPECT_EQ(cut.units, c.lines);
    EXPECT_EQ(cut.consumed, c.consumed);
    EXPECT_EQ(cut.result, c.result);
    EXPECT_EQ(state.unconverted_tail, c.tail);
  }
}

// After a refused line, the input read on from that line's first byte for
// the count of the later lines refused as it was, handed over whole or in
// slices as a front end reads it, with what a call is done with dropped.
TEST(RefusalCount, CountsTheLaterLinesRefusedAlike) {
  const std::string ok = line_of({{3, "Ito"}});
  // The opening quote and kQuonLineLimit letters already exceed the limit. Taking the last 4 bytes
  // off, as a case below does, removes the closing quote, the comma and the CR LF and leaves a
  // line that runs to the input's end.
  const std::string too_long = "\"" + std::string(kQuonLineLimit, 'q') + "\",\r\n";
  struct Case {
    const char* label;
    std::string refused;
    std::string later;
    // The refused line itself is not included: with nothing after it the count is 0.
    std::uint64_t alike;
  };
  // In the second case "y," and "z" are refused like " x", for starting with neither quote nor
  // comma; the line with an unclosed quote fails in another way and is passed over, which leaves
  // 2. A final ",y" starts as a line does and counts, whereas a final "y" is only a fragment and
  // does not.
  const Case cases[] = {
      {"none after it", "x\r\n", "", 0},
      {"fields not in quotes", " x\r\n", ok + "y,\r\n" + ",,\"abc\r\n" + "z\r\n" + ok, 2},
      {"a final line without its LF", "x\r\n", ok + ",y", 1},
      {"a final fragment that is no line", "x\r\n", ok + "y", 0},
      {"lines that end without their last comma", "\"a\",\"b\"\r\n",
       "\"c\"\r\n"s + ok + ",\"d\r\n" + ",\"e\"", 2},
      {"fields that no quote closes", ",,\"abc\r\n", "\"a\"\r\n"s + ",\"b\r\n" + ",\"x\x82\"\r\n",
       2},
      {"a line too long, then another to the input's end", too_long,
       ok + "x\r\n" + too_long.substr(0, too_long.size() - 4), 1},
      {"a line too long among lines not in quotes", "x\r\n", too_long + "y\r\n", 1},
  };
  for (const Case& c : cases) {
    for (const std::size_t slice : {std::size_t{0}, std::size_t{5}, std::size_t{1} << 16}) {
      const std::string input = c.refused + c.later;
      // Slices of a few bytes make a line too long long to read.
      if (slice != 0 && slice < 64 && input.size() > kQuonLineLimit) continue;
      SCOPED_TRACE(testing::Message() << c.label << ", slices of " << slice);
      // The engine holds nothing of a line over the limit, so the count is started with length 0,
      // as a front end would have it after such a refusal.
      const std::size_t refused_length = c.refused.size() > kQuonLineLimit ? 0 : c.refused.size();
      RefusalCount count = start_refusal_count(c.refused.data(), refused_length);
      ConversionState reading;
      std::string held;
      std::size_t given = 0;
      for (int calls = 0;; ++calls) {
        // A call that neither consumes nor finishes would repeat forever; the bound turns that
        // into a failure.
        ASSERT_LT(calls, 1 << 20) << "no end";
        const std::size_t more = slice == 0 ? input.size() : slice;
        // Uses given before it is moved on. Once all is given, substr() at the input's end yields
        // an empty string, so nothing is added twice.
        held += input.substr(given, more);
        given = std::min(input.size(), given + more);
        const UnitsConverted done =
            count_refusals(reading, count, reinterpret_cast<const unsigned char*>(held.data()),
                           held.size(), given == input.size());
        if (done.result == RESULT_DONE) break;
        ASSERT_EQ(done.result, RESULT_OK);
        // Only what the call is done with is dropped; the beginning of an unfinished line stays in
        // front of the next slice.
        held.erase(0, done.consumed);
      }
      EXPECT_EQ(count.alike, c.alike);
    }
  }
}

struct WarningCase {
  LossKind kind;
  LossTally tally;
  std::string text;
};

TEST(LossWarnings, EachKindIsToldWithItsCountAndFirstPlace) {
  LossTally cut{2, 4, {}};
  cut.first.field = 3;
  cut.first.bytes = 21;
  cut.first.kept = 20;
  LossTally date{1, 0, {}};
  date.first.field = 6;
  const unsigned char date_text[] = "'R\\1/2/3";
  // Eight bytes, without the literal's terminating zero. The text quotes all eight and then the
  // six that are kept, with the backslash written as \x5C.
  std::copy(date_text, date_text + 8, date.first.date);
  LossTally unreadable{3, 9, {}};
  unreadable.first.field = 8;
  unreadable.first.bytes = 7;
  unreadable.first.why = FieldReadBack::kEndsEarly;
  // The same tally but for the reason and refused_on_reading, so the two expected texts differ
  // only after "7 bytes:".
  LossTally refused = unreadable;
  refused.first.why = FieldReadBack::kLineFeed;
  refused.first.refused_on_reading = true;
  LossTally mark{41, 2, {}};
  mark.first.mark[0] = 0x89;  // 会
  mark.first.mark[1] = 0xEF;
  LossTally looked_up = mark;
  // A count of 1 brings in the singular wording. The zero in mark[1] makes it a mark of one byte,
  // and mark_looked_up selects the text about an entry missing from the comment data.
  looked_up.units = 1;
  looked_up.first.mark[0] = 'K';
  looked_up.first.mark[1] = 0;
  looked_up.first.mark_looked_up = true;
  LossTally ignored{2, 0, {}};
  ignored.first.field = 23;
  ignored.first.bytes = 1;
  LossTally joined{1, 0, {}};
  joined.first.contacts = 3;
  LossTally blank{2, 4, {}};
  LossTally doubled{1, 6, {}};
  doubled.first.field = 12;
  // Wording, number and place are compared as whole strings. The last case has an empty tally: a
  // kind with no units gives no text at all, so a caller can ask for every kind.
  const WarningCase cases[] = {
      {kLossFieldCut, cut,
       "2 lines have a field longer than the VELM record keeps, cut to fit (first: line 5, field "
       "4, 21 bytes kept as 20)"},
      {kLossDateCopied, date,
       "1 line has a date in no form the VELM file takes, copied as its first six bytes (first: "
       "line 1, field 7, \"'R\\x5C1/2/3\" kept as \"'R\\x5C1/2\")"},
      {kLossFieldUnreadable, unreadable,
       "3 records have a field that its QUON line does not read back as it is (first: record 10, "
       "field 9, 7 bytes: a double quote and a comma in it end it early; reading the QUON file "
       "back takes this line into other fields)"},
      {kLossFieldUnreadable, refused,
       "3 records have a field that its QUON line does not read back as it is (first: record 10, "
       "field 9, 7 bytes: a line feed in it ends the line; reading the QUON file back stops at "
       "this line with 112)"},
      {kLossMarkDropped, mark,
       "41 lines have a classification mark that is no letter A to J, written as no mark (first: "
       "line 3, field 1, \"\\x89\\xEF\"); /C with comment data that has the mark keeps it"},
      {kLossMarkDropped, looked_up,
       "1 line has a classification mark that no entry of the comment data has, written as no mark "
       "(first: line 3, field 1, \"K\"); comment data with an entry for the mark keeps it"},
      {kLossFieldIgnored, ignored,
       "2 lines have text in a field that the VELM record has no place for, left out (first: line "
       "1, field 24)"},
      {kLossContactsJoined, joined,
       "1 line holds contacts that end in CR alone, as an old Macintosh file ends its lines, and "
       "became one record (first: line 1, 3 contacts); a QUON file ends each line with CR LF: "
       "turn each CR alone into CR LF and convert the file again"},
      {kLossBlankLine, blank,
       "2 lines are blank and were written as 2 empty records (first: line 5); every line of a "
       "QUON file is a contact, a header row as well"},
      {kLossDoubledQuotes, doubled,
       "1 line has a field with doubled quotes, stored with them (first: line 7, field 13); a "
       "QUON field stands in double quotes and holds a double quote as it is, never doubled as a "
       "spreadsheet doubles it"},
      {kLossFieldCut, LossTally{}, ""},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(loss_warning(Language::kEnglish, c.kind, c.tally), c.text);
  }
}

struct Utf8WarningCase {
  const char* label;
  Direction direction;
  std::string input;
  std::string sign;
};

// The warning is given on the lines a run reached, whichever front end ran it.
TEST(LossWarnings, Utf8TextIsToldOnTheLinesTheRunReached) {
  const std::string ab = line_of({{3, "ab"}});
  // Three commas and the opening quote come first, so the sequence starts at byte 5, counted from
  // 1.
  const std::string utf8_name = line_of({{3, "\xE5\xB1\xB1\xE7\x94\xB0"}});  // 山田
  const std::string sjis_name = line_of({{3, "\x8E\x52\x93\x63"}});          // 山田
  const std::string bom = "\xEF\xBB\xBF";
  // The refused line counts as reached, but nothing after it does. One byte that cannot be UTF-8
  // takes the sign back, even when a valid sequence came before. In the VELM case substr(3) makes
  // way for the three bytes of the mark, so the record keeps its size.
  const Utf8WarningCase cases[] = {
      {"a sequence in a line converted", QUON_TO_VELM, ab + utf8_name,
       "line 2, byte 5: a UTF-8 sequence of 3 bytes"},
      {"a byte-order mark on the line refused", QUON_TO_VELM, bom + ab,
       "line 1 begins with a byte-order mark"},
      {"a sequence in the line refused", QUON_TO_VELM, ab + "\"\xC3\xA9\r\n",
       "line 2, byte 2: a UTF-8 sequence of 2 bytes"},
      {"a sequence past the line refused is not reached", QUON_TO_VELM, ab + "\"x\r\n" + utf8_name,
       ""},
      {"Shift_JIS text", QUON_TO_VELM, ab + sjis_name, ""},
      {"a byte UTF-8 refuses after the sequence", QUON_TO_VELM, utf8_name + sjis_name, ""},
      {"a VELM input holds no text", VELM_TO_QUON, bom + record_of("\xC3\xA9").substr(3), ""},
  };
  for (const Utf8WarningCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome outcome = convert(c.direction, c.input);
    EXPECT_EQ(utf8_text_sign(Language::kEnglish, c.direction, outcome.state, outcome.result),
              c.sign);
  }
  // The sign is the argument that say() sets into the warning, in the brackets.
  EXPECT_EQ(say(Language::kEnglish, kUtf8TextWarning, {"line 1 begins with a byte-order mark"}),
            "the file looks like UTF-8 text (line 1 begins with a byte-order mark), but a QUON "
            "file is Shift_JIS");
}

}  // namespace
}  // namespace ruzuda

#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/conversion_options.h"
#include "convert/conversion_state.h"
#include "convert/fault_notes.h"
#include "convert/file_failures.h"
#include "convert/file_kind.h"
#include "convert/loss_warnings.h"
#include "convert/losses.h"
#include "formats/comment_table.h"
#include "formats/quon_line.h"
#include "formats/velm_record.h"
#include "text/result_code.h"

namespace ruzuda {

// The conversion of whole units (VELM records, QUON lines) from input bytes
// to output bytes in the form the output file stores them (each LF of a QUON
// line as CR LF), with what the conversion did kept in a ConversionState. It
// reads, writes and shows nothing itself: the program, the fuzz targets, the
// benchmarks and other front ends bring the bytes and show the results. This
// is the engine's one header for them.
//
// One step function does all conversion. A front end that converts its input
// in order calls convert_units, which accounts for every unit in the run's
// state as it goes. One that converts pieces of the input side by side calls
// convert_piece for each piece, into a state of the piece's own and a log of
// its units, and then merges the pieces into the run's state in input order,
// as far as their output was kept (account_piece_units, add_piece_notes).

// What one call of convert_units or convert_piece made of its input.
struct UnitsConverted {
  // Input bytes taken: those of the units converted, and of a line too long
  // to hold that was read past.
  std::size_t consumed = 0;
  std::size_t produced = 0;  // output bytes written for the units
  std::size_t units = 0;     // units converted
  // RESULT_OK: the input or the output room ran out before a whole unit;
  // call again with more of either. RESULT_DONE: the input has ended, every
  // unit of it converted. A failure: the unit after the last converted was
  // refused (RESULT_QUON_DATA_ERROR), the input is no further use.
  ResultCode result = RESULT_OK;
};

// The most output bytes one unit becomes: a VELM record, or a QUON line with
// each of its LF bytes stored as CR LF, every byte the field map copies into
// it an LF (checked against the field map where the conversion is built).
inline constexpr std::size_t kMaxStoredLineSize = 925;
inline constexpr std::size_t kMaxUnitOutputSize =
    kMaxStoredLineSize > kVelmRecordSize ? kMaxStoredLineSize : kVelmRecordSize;

// Converts as many whole units as input (size bytes, continuing the input of
// the calls before) holds and output (capacity bytes) has room for. Each unit
// converted is accounted for in state: its input bytes in bytes_done, the
// count, the progress text, its losses; state.in_line then points at the last
// QUON line looked at, in input. input_ends says that no byte follows input:
// then the bytes after the last whole unit are the input's end, which is a
// record only when whole, a line when it starts as a line does, and otherwise
// not converted (state.unconverted_tail), a lone end-of-file mark aside. A
// line longer than kQuonLineLimit is read past, its bytes consumed, until its
// LF, which refuses it (nothing of it held: state.in_line_length 0), or the
// input's end inside it, which makes it a final fragment like any other.
// With capacity of at least kMaxUnitOutputSize at least one unit is converted
// when input holds one.
UnitsConverted convert_units(const ConversionOptions& options, ConversionState& state,
                             const unsigned char* input, std::size_t size, bool input_ends,
                             unsigned char* output, std::size_t capacity);

// The last bytes of a QUON input that end with no LF: what they are.
enum class FinalFragment : std::uint8_t {
  kLine,           // a contact all the same, converted as a line
  kEndOfFileMark,  // a lone 0x1A, the end-of-file mark of a text file
  kNotData,        // padding, a lone CR or anything else: left out, and told
};
FinalFragment final_fragment_kind(const char* data, std::size_t length);

// Brings the progress text up to the bytes done; it changes at most 101 times
// a run. Returns true when state.progress_text changed.
bool update_progress(ConversionState& state);

// After a refused QUON line: how many later lines are refused the same way,
// for the note of the refusal. The refused line and the later ones are read
// by the rules of convert_units, and nothing of them is converted.
struct RefusalCount {
  QuonLineFault::Kind kind = QuonLineFault::kNone;  // why the line was refused
  bool too_long = false;                            // or that it was too long to hold
  std::uint64_t alike = 0;                          // later lines refused the same way
  bool past_refused_line = false;                   // the refused line itself was read
};

// A count for the line refused at line (length bytes, through its LF; 0 for a
// line too long to hold, as convert_units leaves state.in_line_length).
RefusalCount start_refusal_count(const char* line, std::size_t length);

// Reads input (size bytes, from the refused line's first byte on, continuing
// the calls before; input_ends as for convert_units) line by line and counts
// the lines after the refused one that are refused as it was. reading holds
// where a line too long to hold is read past; it starts as a fresh state.
// result is RESULT_OK until the input's end, then RESULT_DONE; consumed is
// the bytes done with, which need not be given again.
UnitsConverted count_refusals(ConversionState& reading, RefusalCount& count,
                              const unsigned char* input, std::size_t size, bool input_ends);

// Pieces converted on their own.
//
// Where each unit of a piece ends, in the piece's input and in its output,
// counted from the piece's first byte of either, and which kinds of loss it
// had (bit k for LossKind k): unit k at index k. The arrays are the caller's,
// capacity entries each.
struct UnitLog {
  std::size_t* input_ends = nullptr;
  std::size_t* output_ends = nullptr;
  std::uint8_t* loss_kinds = nullptr;
  std::size_t capacity = 0;
  std::size_t units = 0;  // units noted so far
};

// Readies piece and log for a piece of a run's input whose first unit is the
// run's unit number first_unit (counted from 0): nothing converted or noted.
void start_piece(ConversionState& piece, UnitLog& log, std::uint64_t first_unit);

// Converts one piece, readied by start_piece, as convert_units converts the
// same bytes (the same units, output, ends of the input, refused line and
// signs of UTF-8), but into the piece's own state and nothing of progress:
// each unit is noted in log, its ends counted from input and output, no more
// units than log holds, and its losses counted in piece.losses from the
// piece's first unit.
UnitsConverted convert_piece(const ConversionOptions& options, ConversionState& piece, UnitLog& log,
                             const unsigned char* input, std::size_t size, bool input_ends,
                             unsigned char* output, std::size_t capacity);

// For a front end that shares a QUON input out in pieces of whole lines: the
// lines at the start of input (from a line's start) that convert_units would
// take, at most max_lines of them, without converting them. consumed is
// their bytes; result and state (unconverted_tail, a line too long read past,
// in_line_length 0 for it) are as convert_units would leave them. A line too
// long is read past only from the call's start: a call stops before it after
// whole lines.
UnitsConverted cut_lines(ConversionState& state, const unsigned char* input, std::size_t size,
                         bool input_ends, std::size_t max_lines);

// Accounts in state for the units of a piece from unit from up to unit to,
// which follow every unit accounted so far, as far as they show one progress
// text (the first of them may change it): their bytes done, the count and the
// progress. Returns how many; at least one when from is below to.
std::size_t account_piece_units(ConversionState& state, const UnitLog& log, std::size_t from,
                                std::size_t to);

// Adds to state what the first units of a piece lost, the first of them the
// run's unit first_unit, and the piece's signs of UTF-8; with every unit of
// the piece, also how its input ended: the bytes not converted, the line it
// refused (held where the piece's input holds it).
void add_piece_notes(ConversionState& state, const ConversionState& piece, const UnitLog& log,
                     std::size_t units, std::uint64_t first_unit);

// Takes from losses the last count units added, whose loss kinds are kinds:
// they did not reach the output after all. The first places stay right, for
// the units dropped are the last.
void drop_last_units(Losses& losses, const std::uint8_t* kinds, std::size_t count);

}  // namespace ruzuda

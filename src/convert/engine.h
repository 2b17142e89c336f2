#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/conversion_options.h"
#include "convert/conversion_state.h"
#include "convert/file_kind.h"
#include "convert/losses.h"
#include "formats/quon_line.h"
#include "formats/velm_record.h"
#include "text/result_code.h"

namespace ruzuda {

// The conversion of whole units (VELM records, QUON lines) from input bytes
// to output bytes in the form the output file stores them (each LF of a QUON
// line as CR LF), with what the conversion did kept in a ConversionState. It
// reads, writes and shows nothing itself: the program, the fuzz targets, the
// benchmarks and other front ends bring the bytes and show the results.

// What one call of convert_units made of its input.
struct UnitsConverted {
  std::size_t consumed = 0;  // input bytes of the units converted
  std::size_t produced = 0;  // output bytes written for them
  std::size_t units = 0;     // units converted
  // RESULT_OK: the input or the output room ran out before a whole unit;
  // call again with more of either. RESULT_DONE: the input has ended, every
  // unit of it converted. A failure: the unit after the last converted was
  // refused (RESULT_QUON_DATA_ERROR), the input is no further use.
  ResultCode result = RESULT_OK;
};

// The most output bytes one unit becomes: a VELM record, or a QUON line with
// each of its LF bytes stored as CR LF.
inline constexpr std::size_t kMaxStoredLineSize = 2 * kQuonLineBufferSize;
inline constexpr std::size_t kMaxUnitOutputSize =
    kMaxStoredLineSize > kVelmRecordSize ? kMaxStoredLineSize : kVelmRecordSize;

// Converts as many whole units as input (size bytes, continuing the input of
// the calls before) holds and output (capacity bytes) has room for. Each unit
// converted is accounted for in state: its input bytes in bytes_done, the
// count, the progress text, its losses; state.in_line then points at the last
// QUON line looked at, in input. input_ends says that no byte follows input:
// then the bytes after the last whole unit are the input's end, which is a
// record only when whole, a line when it starts as a line does, and otherwise
// not converted (state.unconverted_tail), a lone end-of-file mark aside. With
// capacity of at least kMaxUnitOutputSize at least one unit is converted when
// input holds one.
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

// Converts state.record into state.line (fields in state.fields), noting its
// losses in state.unit_losses.
void convert_record(const ConversionOptions& options, ConversionState& state);

// Converts the QUON line at state.in_line into state.record, noting its
// losses in state.unit_losses. Returns 0, or RESULT_QUON_DATA_ERROR.
ResultCode convert_line(const ConversionOptions& options, ConversionState& state);

// Accounts for the unit just converted, which read input_bytes, once its
// output is kept: the bytes done, the count, its losses and the progress.
void account_unit(ConversionState& state, std::int64_t input_bytes);

// Brings the progress text up to the bytes done; it changes at most 101 times
// a run. Returns true when state.progress_text changed.
bool update_progress(ConversionState& state);

// Piece conversion for front ends that keep units side by side, unit k of a
// piece ending ends[k] bytes after its first.
//
// count records into their QUON lines at text, as stored (each LF as CR LF
// when store_crlf), as far as room allows. Returns the records converted;
// their losses go to losses, unit k of the piece as unit k. fields and line
// are the caller's room for one record.
std::size_t convert_records_to_lines(const ConversionOptions& options, const VelmRecord* records,
                                     std::size_t count, bool store_crlf, char* text,
                                     std::size_t room, std::size_t* ends, QuonFields& fields,
                                     LineBuffer& line, Losses& losses);

// count lines at text into records, up to the first that is refused. Returns
// the lines converted; refused is 0, or the failure of the line after them.
std::size_t convert_lines_to_records(const ConversionOptions& options, const char* text,
                                     const std::size_t* ends, std::size_t count,
                                     VelmRecord* records, Losses& losses, ResultCode& refused);

}  // namespace ruzuda

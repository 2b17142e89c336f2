#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/losses.h"
#include "formats/auxiliary_files.h"
#include "formats/quon_line.h"
#include "formats/velm_record.h"
#include "platform/console.h"
#include "platform/file_stream.h"
#include "platform/keyboard.h"
#include "text/result_code.h"
#include "text/utf8_probe.h"

namespace ruzuda {

enum Direction : std::uint8_t {
  VELM_TO_QUON = 0,  // read the VELM file, write the QUON file
  QUON_TO_VELM = 1,  // read the QUON file, write the VELM file
};

enum MarkMode : std::uint8_t {
  MARK_AS_IS = 0,
  MARK_CONVERT = 1,
};

// The option letters in table order; OptionPositions is indexed by them.
enum Option : std::uint8_t { OPT_A, OPT_P, OPT_X, OPT_H, OPT_U, OPT_M, OPT_B, OPT_C, kOptionCount };

// Position of each option's argument in the argument vector (1 for the first
// argument), 0 while not given; the last occurrence counts.
using OptionPositions = std::array<int, kOptionCount>;

// An argument of the command line that was refused, kept for the diagnostic.
struct ParameterFault {
  enum Kind : std::uint8_t {
    kTooFewArguments,  // fewer than two arguments
    kNotAnOption,      // argument does not begin with "/"
    kUnknownLetter,    // no option has the byte after the "/"
    kExcluded,         // argument may not be given together with other
  };
  Kind kind;
  std::string argument;
  std::string other;
  bool rest_unread = false;  // arguments after this one were not looked at
};

struct RunState;

// Records in one piece of work of the threaded conversion.
inline constexpr std::size_t kDefaultChunkRecords = 2048;

// Settles an output file that already holds data (append or overwrite) before
// the first record; the run's operator choices supply it.
using ExistingOutputChoice = ResultCode (*)(RunState& state);

// All state of one run.
struct RunState {
  // Command line.
  OptionPositions positions{};
  std::string velm_name;
  std::string quon_name;
  std::string comment_name;
  std::string interface_name;
  Direction direction = QUON_TO_VELM;
  // Every argument refused, in the order they stand.
  std::vector<ParameterFault> parameter_faults;

  // Main files.
  FileStream velm_stream;
  FileStream quon_stream;
  std::int64_t velm_size = 0;
  std::int64_t quon_size = 0;

  // Auxiliary files and the choices made from them.
  AuxiliaryFiles aux;
  MarkMode mark_mode = MARK_AS_IS;

  // The current record, fields and outgoing line, reused for every record.
  VelmRecord record{};
  QuonFields fields{};
  LineBuffer line{};
  const char* in_line = nullptr;   // the QUON line just read, in its stream
  std::size_t in_line_length = 0;  // its bytes in the file, through its LF

  // Progress.
  std::int64_t progress_total = 0;
  std::int64_t bytes_done = 0;
  std::uint64_t record_count = 0;
  int shown_percent = -1;             // the percentage of the progress text last built
  std::int64_t next_progress_at = 0;  // bytes_done from which the percentage may differ
  std::string progress_text;

  // Bytes at the end of the input that were neither a whole record nor a line,
  // and so were not converted.
  std::size_t unconverted_tail = 0;
  // What the formats forced the records written to leave out, and the losses
  // of the record just converted, counted once it is written.
  Losses losses;
  UnitLosses unit_losses;
  // The signs of UTF-8 in the first lines of a QUON input.
  Utf8Probe utf8_probe;
  // Threads converting records; 1 converts each record on the run's own thread.
  int conversion_threads = 1;
  // Records in one piece of the input handed to a converting thread.
  std::size_t chunk_records = kDefaultChunkRecords;

  Console* console = nullptr;
  Keyboard* keyboard = nullptr;
  // The terminal the keys come from, when the console does not show it: the
  // questions are shown there as well. Opened at the first question.
  Console key_terminal;
  bool key_terminal_open = false;
  bool key_terminal_tried = false;

  // Lines for standard error about what failed and why, and what the run left
  // out, printed after the report; withheld when standard error is a main file.
  std::vector<std::string> notes;
  bool notes_withheld = false;

  ExistingOutputChoice settle_existing_output = nullptr;

  bool given(Option option) const { return positions[option] != 0; }
};

}  // namespace ruzuda

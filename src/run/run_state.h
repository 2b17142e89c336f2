#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/engine.h"
#include "platform/console.h"
#include "platform/file_stream.h"
#include "platform/keyboard.h"
#include "run/auxiliary_files.h"
#include "text/result_code.h"
#include "text/words.h"

namespace ruzuda {

// The option letters in table order; OptionPositions is indexed by them.
enum Option : std::uint8_t {
  kOptionA,
  kOptionP,
  kOptionX,
  kOptionH,
  kOptionU,
  kOptionM,
  kOptionB,
  kOptionC,
  kOptionCount
};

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

// The loss kinds of the latest units handed to the output, unit n at
// n % kMaxWaitingUnits: as many as a flush of the output that fails may yet
// take back, so that the losses told are those of the units the file kept.
struct RecentLossKinds {
  std::array<std::uint8_t, kMaxWaitingUnits> kinds{};
  std::uint64_t units = 0;  // units noted
};

// Records in one piece of work of the threaded conversion.
inline constexpr std::size_t kDefaultChunkRecords = 2048;

// Settles an output file that already holds data (append or overwrite) before
// the first record; the run's operator choices supply it.
using ExistingOutputChoice = ResultCode (*)(RunState& state);

// All state of one run: the program's own (the command line, the files, the
// console and the keyboard, the notes) and the state of the conversion.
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
  // What the run's first open of the output found: a failed run gives a plain
  // file back as it was, and one that the open made stays, empty.
  bool output_given_back = false;
  bool output_created = false;
  // The input's first bytes plainly are a file of the other kind (QUON text
  // where the VELM file belongs, or VELM records where the QUON file does).
  bool input_of_other_kind = false;

  // Auxiliary files and the choices made from them.
  AuxiliaryFiles aux;
  MarkMode mark_mode = MARK_AS_IS;

  // What the conversion has done so far.
  ConversionState conversion;
  RecentLossKinds recent_losses;

  // Threads converting records; 1 converts each record on the run's own thread.
  int conversion_threads = 1;
  // Records in one piece of the input handed to a converting thread.
  std::size_t chunk_records = kDefaultChunkRecords;

  // The language of the words the program adds, decided once at the start.
  Language language = Language::kEnglish;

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

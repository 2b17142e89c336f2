#include "run/command_line.h"

#include <array>
#include <string>
#include <string_view>

namespace ruzuda {
namespace {

// What each option letter does: the name it sets (with its default when only
// the letter is written) and the option it may not be given together with.
struct OptionRow {
  char letter;
  Option option;
  std::string RunState::*name;  // nullptr: the text after the letter is ignored
  std::string_view default_name;
  Option excludes;  // kOptionCount: none
};

constexpr std::array<OptionRow, kOptionCount> kOptionTable = {{
    {'A', kOptionA, &RunState::velm_name, "VELM01.DAT", kOptionCount},
    {'P', kOptionP, &RunState::quon_name, "QUON01.DAT", kOptionCount},
    {'X', kOptionX, &RunState::comment_name, "VELM@MRK.DAT", kOptionCount},
    {'H', kOptionH, &RunState::interface_name, "VELM@SYD.DAT", kOptionCount},
    {'U', kOptionU, nullptr, {}, kOptionM},
    {'M', kOptionM, nullptr, {}, kOptionU},
    {'B', kOptionB, nullptr, {}, kOptionC},
    {'C', kOptionC, nullptr, {}, kOptionB},
}};

// A program and at least two options.
constexpr int kMinimumArgumentCount = 3;

const OptionRow* find_option(char letter) {
  // Only ASCII letters fold; a Shift_JIS lead byte is never a letter.
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  for (const OptionRow& row : kOptionTable) {
    if (row.letter == letter) return &row;
  }
  return nullptr;
}

// Takes one argument that begins with "/"; false, with the fault noted, when it
// is not accepted.
bool take_option(RunState& state, const char* const* argv, int position) {
  const char* argument = argv[position];
  const OptionRow* row = find_option(argument[1]);
  if (row == nullptr) {  // also the NUL of an argument that is only "/"
    state.parameter_faults.push_back({ParameterFault::kUnknownLetter, argument, {}});
    return false;
  }
  state.positions[row->option] = position;
  if (row->name != nullptr) {
    const char* text = argument + 2;
    state.*(row->name) = *text != '\0' ? std::string_view(text) : row->default_name;
  }
  if (row->excludes == kOptionCount || state.positions[row->excludes] == 0) return true;
  state.parameter_faults.push_back(
      {ParameterFault::kExcluded, argument, argv[state.positions[row->excludes]]});
  return false;
}

// A lone argument is not taken, but what would refuse it on its own is noted too.
void note_lone_argument(RunState& state, const char* argument) {
  if (argument[0] != '/') {
    state.parameter_faults.push_back({ParameterFault::kNotAnOption, argument, {}});
  } else if (find_option(argument[1]) == nullptr) {
    state.parameter_faults.push_back({ParameterFault::kUnknownLetter, argument, {}});
  }
}

// "/?" is how DOS and Windows programs are asked for help.
constexpr std::string_view kHelpArguments[] = {"--help", "-h", "/?"};
constexpr std::string_view kVersionArgument = "--version";

}  // namespace

std::string option_list() {
  std::string list;
  for (const OptionRow& row : kOptionTable) {
    if (!list.empty()) list += ' ';
    list += '/';
    list += row.letter;
  }
  return list;
}

StandaloneRequest standalone_request(int argc, const char* const* argv) {
  if (argc != 2) return StandaloneRequest::kNone;
  const std::string_view argument = argv[1];
  for (std::string_view help : kHelpArguments) {
    if (argument == help) return StandaloneRequest::kHelp;
  }
  return argument == kVersionArgument ? StandaloneRequest::kVersion : StandaloneRequest::kNone;
}

ResultCode parse_command_line(RunState& state, int argc, const char* const* argv) {
  ResultCode result = RESULT_OK;
  if (argc < kMinimumArgumentCount) {
    result = RESULT_PARAMETER_ERROR;
    state.parameter_faults.push_back({ParameterFault::kTooFewArguments, {}, {}});
    if (argc > 1) note_lone_argument(state, argv[1]);
  } else {
    for (int position = 1; position < argc; ++position) {
      const char* argument = argv[position];
      // A name written apart from its option ends up here; nothing after it is read.
      if (argument[0] != '/') {
        result = RESULT_PARAMETER_ERROR;
        state.parameter_faults.push_back(
            {ParameterFault::kNotAnOption, argument, {}, position + 1 < argc});
        break;
      }
      if (!take_option(state, argv, position)) result = RESULT_PARAMETER_ERROR;
    }
  }
  // An option not given stands at position 0, so /P alone writes the QUON file.
  state.direction =
      state.positions[kOptionP] > state.positions[kOptionA] ? VELM_TO_QUON : QUON_TO_VELM;
  return result;
}

}  // namespace ruzuda

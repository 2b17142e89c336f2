#include "run/diagnosis.h"

#include <string>
#include <string_view>
#include <utility>

#include "convert/fault_notes.h"
#include "convert/loss_warnings.h"
#include "convert/losses.h"
#include "platform/diagnostics.h"
#include "platform/file_stream.h"
#include "run/auxiliary_files.h"
#include "run/command_line.h"
#include "text/utf8_probe.h"

namespace ruzuda {
namespace {

enum class FileRole { kVelm, kQuon, kComment, kInterface };

// The failures that the system causes, each with its file and what failed.
struct SystemFailure {
  ResultCode code;
  FileRole file;
  std::string_view what;
};

constexpr SystemFailure kSystemFailures[] = {
    {RESULT_VELM_OPEN_ERROR, FileRole::kVelm, "cannot open the VELM file"},
    {RESULT_QUON_OPEN_ERROR, FileRole::kQuon, "cannot open the QUON file"},
    {RESULT_COMMENT_OPEN_ERROR, FileRole::kComment, "cannot open the comment data file"},
    {RESULT_INTERFACE_OPEN_ERROR, FileRole::kInterface, "cannot open the interface file"},
    {RESULT_VELM_READ_ERROR, FileRole::kVelm, "cannot read the VELM file"},
    {RESULT_QUON_READ_ERROR, FileRole::kQuon, "cannot read the QUON file"},
    {RESULT_COMMENT_READ_ERROR, FileRole::kComment, "cannot read the comment data file"},
    {RESULT_INTERFACE_READ_ERROR, FileRole::kInterface, "cannot read the interface file"},
    {RESULT_VELM_WRITE_ERROR, FileRole::kVelm, "cannot write the VELM file"},
    {RESULT_QUON_WRITE_ERROR, FileRole::kQuon, "cannot write the QUON file"},
    {RESULT_VELM_CLOSE_ERROR, FileRole::kVelm, "cannot close the VELM file"},
    {RESULT_QUON_CLOSE_ERROR, FileRole::kQuon, "cannot close the QUON file"},
};

constexpr std::string_view kVelmReopenFailure = "cannot reopen the VELM file to overwrite it";
constexpr std::string_view kQuonReopenFailure = "cannot reopen the QUON file to overwrite it";

constexpr std::string_view kNoCompletionNote =
    " (no \".DAT\" was added, as the name holds a period)";
constexpr std::string_view kTooFewArgumentsNote =
    "too few arguments: a run takes at least two options, such as /A and /P";
constexpr std::string_view kNotAnOptionText =
    ": not an option: an option begins with \"/\", and a file name follows its letter with no "
    "blank (/Aname)";
constexpr std::string_view kRestUnreadText = "; the arguments after it were not read";
constexpr std::string_view kOverwriteOrAppend =
    "the one overwrites an output file that holds data, the other appends to it";
constexpr std::string_view kMarksAsIsOrConverted =
    "the one transfers the classification marks unchanged, the other converts them";

constexpr std::string_view kInputEndedNote =
    "standard input ended before the question was answered";

const std::string& file_name(const RunState& state, FileRole file) {
  switch (file) {
    case FileRole::kVelm:
      return state.velm_name;
    case FileRole::kQuon:
      return state.quon_name;
    case FileRole::kComment:
      return state.comment_name;
    case FileRole::kInterface:
      break;
  }
  return state.interface_name;
}

int failure_of(const RunState& state, FileRole file) {
  switch (file) {
    case FileRole::kVelm:
      return stream_failure(state.velm_stream);
    case FileRole::kQuon:
      return stream_failure(state.quon_stream);
    case FileRole::kComment:
      return stream_failure(state.aux.stream);
    case FileRole::kInterface:
      break;
  }
  return state.aux.interface_failure;
}

// The reason in words; empty when the system gave none.
std::string reason_text(FileRole file, int failure) {
  if (failure == kSameFileFailure) {
    return file == FileRole::kQuon ? "it is the same file as the VELM file"
                                   : "it is the same file as the QUON file";
  }
  if (failure == kStandardOutputFailure) return "it is the program's standard output";
  if (failure == kStandardInputFailure) return "it is the program's standard input";
  if (failure == kStandardErrorFailure) return "it is the program's standard error";
  if (failure == kNoMemoryFailure) return "not enough memory";
  if (failure == 0) return {};
  return system_error_text(failure);
}

std::string parameter_note(const ParameterFault& fault) {
  switch (fault.kind) {
    case ParameterFault::kTooFewArguments:
      return std::string(kTooFewArgumentsNote);
    case ParameterFault::kNotAnOption:
      return (fault.argument.empty() ? std::string("an empty argument") : fault.argument) +
             std::string(kNotAnOptionText) +
             std::string(fault.rest_unread ? kRestUnreadText : std::string_view());
    case ParameterFault::kUnknownLetter: {
      const auto letter = static_cast<unsigned char>(fault.argument[1]);
      const std::string options = "; the options are " + option_list();
      if (letter == '\0') return fault.argument + ": no option letter after \"/\"" + options;
      std::string shown = byte_text(letter);
      // A printable letter is shown as itself, anything else by its value.
      if (letter >= 0x20 && letter < 0x7F) shown = std::string("'") + char(letter) + "'";
      return fault.argument + ": unknown option letter " + shown + options;
    }
    case ParameterFault::kExcluded:
      break;
  }
  const char letter = fault.argument[1];
  const bool marks = letter == 'B' || letter == 'b' || letter == 'C' || letter == 'c';
  return fault.argument + ": not allowed together with " + fault.other + ": " +
         std::string(marks ? kMarksAsIsOrConverted : kOverwriteOrAppend);
}

std::string quon_data_note(const RunState& state) {
  // Every line before the refused one became a record.
  return state.quon_name + ": " +
         quon_line_refusal(state.record_count + 1, state.in_line, state.in_line_length,
                           stream_line_too_long(state.quon_stream));
}

std::string comment_data_note(const RunState& state) {
  return state.comment_name + ": " +
         comment_data_refusal(state.aux.comment_table, state.aux.comment_bytes);
}

std::string interface_data_note(const RunState& state) {
  const std::string start = state.interface_name + ": not an interface file: ";
  if (state.aux.interface_size != static_cast<std::int64_t>(kInterfaceBlockSize)) {
    return start + "it is " + std::to_string(state.aux.interface_size) + " bytes long, not " +
           std::to_string(kInterfaceBlockSize);
  }
  return start + "it names no file (no NUL ends the name at offset " +
         std::to_string(kInterfaceNameOffset) + ")";
}

bool is_open_failure(ResultCode code) {
  return code == RESULT_VELM_OPEN_ERROR || code == RESULT_QUON_OPEN_ERROR ||
         code == RESULT_COMMENT_OPEN_ERROR || code == RESULT_INTERFACE_OPEN_ERROR;
}

// A name whose periods all stand in its directory part was opened without
// ".DAT", which the person may have counted on.
bool completion_stopped_by_directory(const std::string& name) {
  return name.find('.') != std::string::npos &&
         name.find('.', file_name_last_part(name)) == std::string::npos;
}

std::string system_failure_note(const RunState& state, const SystemFailure& failure,
                                RunPhase phase) {
  std::string_view what = failure.what;
  if (phase == RunPhase::kConverting) {
    if (failure.code == RESULT_VELM_OPEN_ERROR) what = kVelmReopenFailure;
    if (failure.code == RESULT_QUON_OPEN_ERROR) what = kQuonReopenFailure;
  }
  std::string note = file_name(state, failure.file);
  note.append(": ").append(what);
  const int cause = failure_of(state, failure.file);
  const std::string reason = reason_text(failure.file, cause);
  if (!reason.empty()) note.append(": ").append(reason);
  // Only a failure of the system's own is about the name; the first open only,
  // since a reopening uses the name that opened before.
  if (cause > 0 && phase == RunPhase::kPreparing && is_open_failure(failure.code) &&
      completion_stopped_by_directory(file_name(state, failure.file))) {
    note.append(kNoCompletionNote);
  }
  return note;
}

std::string count_text(std::uint64_t count, std::string_view unit) {
  std::string text = std::to_string(count) + " whole " + std::string(unit);
  if (count != 1) text += "s";
  return text;
}

// A file name as a POSIX shell takes it: as it is when it holds nothing the
// shell reads otherwise, else in single quotes.
std::string shell_word(const std::string& name) {
  const bool plain = !name.empty() && name.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_./@%+=:,-") == std::string::npos;
  if (plain) return name;
  std::string word = "'";
  for (const char c : name) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// The name for the converted copy: "-SJIS" before the last part's extension.
std::string shift_jis_copy_name(const std::string& name) {
  const std::size_t period = name.find_last_of('.');
  // No extension: no period in the last part, or only one that begins it.
  if (period == std::string::npos || period <= file_name_last_part(name)) return name + "-SJIS";
  return name.substr(0, period) + "-SJIS" + name.substr(period);
}

constexpr std::string_view kLeftAsItWas = ": the file was left as it was before the run";
constexpr std::string_view kCreatedLeftEmpty = ": the file this run created was left empty";
constexpr std::string_view kGiveBackFailed =
    ": warning: the file could not be given back as it was before the run: ";
constexpr std::string_view kNotGivenBack =
    " were written to it before the failure; a file that is not a plain file cannot be given back";

// After a failure: what became of the output. A plain file is given back as
// it was; what reached a FIFO or a device stays, and is told.
void note_output_fate(RunState& state, bool to_quon) {
  const FileStream& output = to_quon ? state.quon_stream : state.velm_stream;
  std::string note = to_quon ? state.quon_name : state.velm_name;
  const int failure = stream_give_back_failure(output);
  if (!state.output_given_back) {
    note.append(": warning: ");
    note.append(count_text(stream_units_stored(output), to_quon ? "line" : "record"));
    note.append(kNotGivenBack);
  } else if (failure != 0) {
    note.append(kGiveBackFailed);
    note.append(system_error_text(failure));
  } else {
    note.append(state.output_created ? kCreatedLeftEmpty : kLeftAsItWas);
  }
  state.notes.push_back(std::move(note));
}

void note_losses(RunState& state, ResultCode code) {
  const Losses& losses = state.losses;
  const std::string input = state.direction == VELM_TO_QUON ? state.velm_name : state.quon_name;
  // Losses are told of what the output keeps: nothing, once it was given back.
  const bool nothing_kept = is_failure(code) && state.output_given_back;
  for (std::size_t kind = 0; kind < kLossKindCount && !nothing_kept; ++kind) {
    const LossTally& tally = losses.kinds[kind];
    if (tally.units > 0) {
      state.notes.push_back(input +
                            ": warning: " + loss_warning(static_cast<LossKind>(kind), tally));
    }
  }
  // The lines the run looked at: those written, and the one it refused.
  const std::uint64_t reached = state.record_count + (code == RESULT_QUON_DATA_ERROR ? 1 : 0);
  const Utf8Probe& probe = state.utf8_probe;
  if (state.direction == QUON_TO_VELM && looks_like_utf8(probe, reached)) {
    const bool mark = probe.sign == Utf8Sign::kByteOrderMark;
    const std::string sign = mark ? "line 1 begins with a byte-order mark"
                                  : "line " + std::to_string(probe.sign_line + 1) + ", byte " +
                                        std::to_string(probe.sign_offset + 1) +
                                        ": a UTF-8 sequence of " +
                                        std::to_string(probe.sign_length) + " bytes";
    // iconv keeps a byte-order mark, which CP932 has no character for.
    const std::string from = shell_word(state.quon_name);
    const std::string command = (mark ? "tail -c +4 " + from + " | iconv -f UTF-8 -t CP932"
                                      : "iconv -f UTF-8 -t CP932 " + from) +
                                " > " + shell_word(shift_jis_copy_name(state.quon_name));
    state.notes.push_back(input + ": warning: the file looks like UTF-8 text (" + sign +
                          "), but a QUON file is Shift_JIS; convert it with: " + command);
  }
}

}  // namespace

void note_failure(RunState& state, ResultCode code, RunPhase phase) {
  for (const SystemFailure& failure : kSystemFailures) {
    if (failure.code == code) {
      state.notes.push_back(system_failure_note(state, failure, phase));
      return;
    }
  }
  if (code == RESULT_PARAMETER_ERROR) {
    for (const ParameterFault& fault : state.parameter_faults) {
      state.notes.push_back(parameter_note(fault));
    }
  }
  if (code == RESULT_QUON_DATA_ERROR) state.notes.push_back(quon_data_note(state));
  if (code == RESULT_COMMENT_DATA_ERROR) state.notes.push_back(comment_data_note(state));
  if (code == RESULT_INTERFACE_DATA_ERROR) state.notes.push_back(interface_data_note(state));
  if (code == RESULT_KEY_INPUT_ERROR) state.notes.emplace_back(kInputEndedNote);
}

void note_run_end(RunState& state, ResultCode code) {
  const bool to_quon = state.direction == VELM_TO_QUON;
  if (state.unconverted_tail > 0) {
    state.notes.push_back((to_quon ? state.velm_name : state.quon_name) + ": warning: " +
                          unconverted_tail_warning(state.direction, state.unconverted_tail));
  }
  if (is_failure(code)) note_output_fate(state, to_quon);
  note_losses(state, code);
}

void print_notes(const RunState& state) {
  if (state.notes_withheld) return;
  for (const std::string& note : state.notes) diagnostic_print(note);
}

}  // namespace ruzuda

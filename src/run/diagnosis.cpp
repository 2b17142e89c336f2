#include "run/diagnosis.h"

#include <string>
#include <string_view>
#include <utility>

#include "convert/engine.h"
#include "platform/diagnostics.h"
#include "platform/file_stream.h"
#include "run/auxiliary_files.h"
#include "run/command_line.h"
#include "text/words.h"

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

constexpr Words kTooFewArguments =
    words("too few arguments: a run takes at least two options, such as /A and /P");
// TRANSLATORS: the argument as it was typed, or "an empty argument".
constexpr Words kNotAnOption = words(
    "%s: not an option: an option begins with \"/\", and a file name follows its letter with no "
    "blank (/Aname)");
constexpr Words kEmptyArgument = words("an empty argument");
// TRANSLATORS: added to the note of an argument that is no option, when more followed it.
constexpr Words kRestUnread = words("; the arguments after it were not read");
// TRANSLATORS: the argument, then the option letters there are, as /A /P /X ...
constexpr Words kNoOptionLetter = words("%s: no option letter after \"/\"; the options are %s");
// TRANSLATORS: the argument, its letter ('Z', or a byte such as 0x81), the option letters.
constexpr Words kUnknownOptionLetter = words("%s: unknown option letter %s; the options are %s");
constexpr Words kOverwriteWithAppend = words(
    "%s: not allowed together with %s: the one overwrites an output file that holds data, the "
    "other appends to it");
constexpr Words kMarksAsIsWithConverted = words(
    "%s: not allowed together with %s: the one transfers the classification marks unchanged, the "
    "other converts them");

// TRANSLATORS: the file's size and the size of every interface file.
constexpr Words kInterfaceSize = words("not an interface file: it is %s bytes long, not %s");
constexpr Words kInterfaceUnnamed =
    words("not an interface file: it names no file (no NUL ends the name at offset %s)");

constexpr std::string_view kInputEndedNote =
    "standard input ended before the question was answered";
constexpr Words kMarkQuestionUnanswered = words(
    "standard input ended before the question of the classification marks was answered: B "
    "transfers them unchanged, C converts them through the comment data (/B or /C answers it "
    "beforehand)");
constexpr Words kVelmQuestionUnanswered = words(
    "standard input ended before the question of the VELM file that holds data was answered: Y "
    "appends to it, N overwrites it (/M or /U answers it beforehand)");
constexpr Words kQuonQuestionUnanswered = words(
    "standard input ended before the question of the QUON file that holds data was answered: Y "
    "appends to it, N overwrites it (/M or /U answers it beforehand)");
constexpr std::string_view kKeyReadFailedNote = "cannot read the answer from standard input";

constexpr std::string_view kVelmRecordsWhereQuonBelongs =
    "not a QUON file: it looks like binary VELM records (a 0 byte among its first 768 bytes, "
    "and line 1 is no QUON line); to convert it into a QUON file, swap /A and /P: name it with "
    "/A, and the QUON file to write with /P";
constexpr std::string_view kQuonTextWhereVelmBelongs =
    "not a VELM file: it looks like QUON text (no 0 byte among its first 768 bytes, which begin "
    "with a QUON line); to convert it into a VELM file, swap /A and /P: name it with /P, and the "
    "VELM file to write with /A";

constexpr std::string_view kFolderNameReason = "it names a folder: the name ends in ";
constexpr std::string_view kDeviceNameReason =
    "it names a device, not a file (Windows takes CON, PRN, AUX, COM1 to COM9 and LPT1 to LPT9 "
    "for devices in every folder and with any extension)";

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
std::string reason_text(FileRole file, const std::string& name, int failure) {
  if (failure == kFolderNameFailure) {
    return std::string(kFolderNameReason) + "\"" + name.substr(name.size() - 1) + "\"";
  }
  if (failure == kDeviceNameFailure) return std::string(kDeviceNameReason);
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

// Words for standard error in the run's language, in the character set the
// line goes out in, with the arguments (names and arguments as the system gave
// them) filled in as they are.
std::string note_words(const RunState& state, Words text,
                       std::initializer_list<std::string_view> arguments = {}) {
  return fill_words(diagnostic_words(in_language(text, state.language)), arguments);
}

std::string parameter_note(const RunState& state, const ParameterFault& fault) {
  switch (fault.kind) {
    case ParameterFault::kTooFewArguments:
      return note_words(state, kTooFewArguments);
    case ParameterFault::kNotAnOption: {
      const std::string argument =
          fault.argument.empty() ? note_words(state, kEmptyArgument) : fault.argument;
      return note_words(state, kNotAnOption, {argument}) +
             (fault.rest_unread ? note_words(state, kRestUnread) : std::string());
    }
    case ParameterFault::kUnknownLetter: {
      const auto letter = static_cast<unsigned char>(fault.argument[1]);
      const std::string options = option_list();
      if (letter == '\0') return note_words(state, kNoOptionLetter, {fault.argument, options});
      std::string shown = byte_text(letter);
      // A printable letter is shown as itself, anything else by its value.
      if (letter >= 0x20 && letter < 0x7F) shown = std::string("'") + char(letter) + "'";
      return note_words(state, kUnknownOptionLetter, {fault.argument, shown, options});
    }
    case ParameterFault::kExcluded:
      break;
  }
  const char letter = fault.argument[1];
  const bool marks = letter == 'B' || letter == 'b' || letter == 'C' || letter == 'c';
  return note_words(state, marks ? kMarksAsIsWithConverted : kOverwriteWithAppend,
                    {fault.argument, fault.other});
}

std::string quon_data_note(const RunState& state) {
  // Every line before the refused one became a record. Of a line too long
  // nothing is held, and every line that is held has its bytes.
  const ConversionState& conversion = state.conversion;
  const std::uint64_t alike = state.later_refusals_counted ? state.later_refusals : 0;
  return state.quon_name + ": " +
         diagnostic_words(quon_line_refusal(state.language, conversion.record_count + 1,
                                            conversion.in_line, conversion.in_line_length,
                                            conversion.in_line_length == 0) +
                          later_refusals_text(state.language, alike));
}

std::string comment_data_note(const RunState& state) {
  return state.comment_name + ": " +
         diagnostic_words(comment_data_refusal(state.language, state.aux.comment_table,
                                               state.aux.comment_bytes));
}

std::string interface_data_note(const RunState& state) {
  const std::string start = state.interface_name + ": ";
  if (state.aux.interface_size != static_cast<std::int64_t>(kInterfaceBlockSize)) {
    return start + note_words(state, kInterfaceSize,
                              {std::to_string(state.aux.interface_size),
                               std::to_string(kInterfaceBlockSize)});
  }
  return start + note_words(state, kInterfaceUnnamed, {std::to_string(kInterfaceNameOffset)});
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
  const std::string& name = file_name(state, failure.file);
  std::string note = name;
  note.append(": ").append(what);
  const int cause = failure_of(state, failure.file);
  const std::string reason = reason_text(failure.file, name, cause);
  if (!reason.empty()) note.append(": ").append(reason);
  // Only a failure of the system's own is about the name; the first open only,
  // since a reopening uses the name that opened before.
  if (cause > 0 && phase == RunPhase::kPreparing && is_open_failure(failure.code) &&
      completion_stopped_by_directory(file_name(state, failure.file))) {
    note.append(kNoCompletionNote);
  }
  return note;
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

// The name for a converted copy: mark ("-SJIS") before the last part's
// extension.
std::string copy_name(const std::string& name, const std::string& mark) {
  const std::size_t period = name.find_last_of('.');
  // No extension: no period in the last part, or only one that begins it.
  if (period == std::string::npos || period <= file_name_last_part(name)) return name + mark;
  return name.substr(0, period) + mark + name.substr(period);
}

std::string shift_jis_copy_name(const std::string& name) {
  return copy_name(name, "-SJIS");
}

// A command that writes a copy of name with each CR alone as CR LF, the CR LF
// of its lines as they are.
std::string crlf_copy_command(const std::string& name) {
  return "perl -pe 's/\\r(?!\\n)/\\r\\n/g' " + shell_word(name) + " > " +
         shell_word(copy_name(name, "-CRLF"));
}

// TRANSLATORS: added to a warning of a file in another character set; the
// argument is a command for the shell.
constexpr Words kConvertWith = words("; convert it with: %s");
// TRANSLATORS: added to the warning of contacts ended by CR alone; the argument
// is a command for the shell.
constexpr Words kForExampleWith = words("; for example with: %s");

constexpr Words kLeftAsItWas = words("the file was left as it was before the run");
constexpr Words kCreatedLeftEmpty = words("the file this run created was left empty");
// TRANSLATORS: the system's reason follows.
constexpr Words kGiveBackFailed =
    words("the file could not be given back as it was before the run: %s");
// TRANSLATORS: said of a FIFO or a device that a failed run wrote to; the
// argument is the number of records or lines.
constexpr Words kOneRecordWritten = words(
    "1 whole record was written to it before the failure; an output that is not a plain file "
    "cannot be given back");
constexpr Words kRecordsWritten = words(
    "%s whole records were written to it before the failure; an output that is not a plain file "
    "cannot be given back");
constexpr Words kOneLineWritten = words(
    "1 whole line was written to it before the failure; an output that is not a plain file "
    "cannot be given back");
constexpr Words kLinesWritten = words(
    "%s whole lines were written to it before the failure; an output that is not a plain file "
    "cannot be given back");

// After a failure: what became of the output. A plain file is given back as
// it was; what reached a FIFO or a device stays, and is told.
void note_output_fate(RunState& state, bool to_quon) {
  const FileStream& output = to_quon ? state.quon_stream : state.velm_stream;
  std::string note = to_quon ? state.quon_name : state.velm_name;
  note.append(": ");
  const int failure = stream_give_back_failure(output);
  if (!state.output_given_back) {
    const std::uint64_t written = stream_units_stored(output);
    const Words words_of_one = to_quon ? kOneLineWritten : kOneRecordWritten;
    const Words words_of_many = to_quon ? kLinesWritten : kRecordsWritten;
    note.append(note_words(state, kWarningPrefix));
    note.append(
        note_words(state, written == 1 ? words_of_one : words_of_many, {std::to_string(written)}));
  } else if (failure != 0) {
    note.append(note_words(state, kWarningPrefix));
    note.append(note_words(state, kGiveBackFailed, {system_error_text(failure)}));
  } else {
    note.append(note_words(state, state.output_created ? kCreatedLeftEmpty : kLeftAsItWas));
  }
  state.notes.push_back(std::move(note));
}

void note_losses(RunState& state, ResultCode code) {
  const Losses& losses = state.conversion.losses;
  const std::string input = state.direction == VELM_TO_QUON ? state.velm_name : state.quon_name;
  // Losses are told of what the output keeps: nothing, once it was given back.
  const bool nothing_kept = is_failure(code) && state.output_given_back;
  const std::string warning = input + ": " + note_words(state, kWarningPrefix);
  for (std::size_t kind = 0; kind < kLossKindCount && !nothing_kept; ++kind) {
    const LossTally& tally = losses.kinds[kind];
    if (tally.units == 0) continue;
    std::string note = warning + diagnostic_words(loss_warning(state.language,
                                                               static_cast<LossKind>(kind), tally));
    if (kind == kLossContactsJoined) {
      note += note_words(state, kForExampleWith, {crlf_copy_command(state.quon_name)});
    }
    state.notes.push_back(std::move(note));
  }
  const std::string utf8_warning = utf8_text_warning(state.direction, state.conversion, code);
  if (!utf8_warning.empty()) {
    const bool mark = state.conversion.utf8_probe.sign == Utf8Sign::kByteOrderMark;
    // iconv keeps a byte-order mark, which CP932 has no character for.
    const std::string from = shell_word(state.quon_name);
    const std::string command = (mark ? "tail -c +4 " + from + " | iconv -f UTF-8 -t CP932"
                                      : "iconv -f UTF-8 -t CP932 " + from) +
                                " > " + shell_word(shift_jis_copy_name(state.quon_name));
    state.notes.push_back(input + ": warning: " + utf8_warning + "; convert it with: " + command);
  }
  const std::string utf16_warning =
      utf16_text_warning(state.language, state.direction, state.conversion, code);
  if (!utf16_warning.empty()) {
    // iconv takes the byte-order mark of UTF-16 for what it is, and drops it.
    const std::string command = "iconv -f UTF-16 -t CP932 " + shell_word(state.quon_name) + " > " +
                                shell_word(shift_jis_copy_name(state.quon_name));
    state.notes.push_back(warning + diagnostic_words(utf16_warning) +
                          note_words(state, kConvertWith, {command}));
  }
}

// Which question went unanswered, and the keys it takes.
std::string input_ended_note(const RunState& state) {
  switch (state.asked) {
    case Question::kMarkMode:
      return note_words(state, kMarkQuestionUnanswered);
    case Question::kExistingOutput:
      return note_words(state, state.direction == VELM_TO_QUON ? kQuonQuestionUnanswered
                                                               : kVelmQuestionUnanswered);
    case Question::kNone:
      break;
  }
  return std::string(kInputEndedNote);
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
      state.notes.push_back(parameter_note(state, fault));
    }
  }
  if (code == RESULT_VELM_DATA_ERROR) {
    state.notes.push_back(state.velm_name + ": " + std::string(kQuonTextWhereVelmBelongs));
  }
  if (code == RESULT_QUON_DATA_ERROR) {
    state.notes.push_back(state.input_of_other_kind
                              ? state.quon_name + ": " + std::string(kVelmRecordsWhereQuonBelongs)
                              : quon_data_note(state));
  }
  if (code == RESULT_COMMENT_DATA_ERROR) state.notes.push_back(comment_data_note(state));
  if (code == RESULT_INTERFACE_DATA_ERROR) state.notes.push_back(interface_data_note(state));
  if (code == RESULT_KEY_INPUT_ERROR) {
    const int failure = state.keyboard->failure;
    state.notes.push_back(failure == 0 ? input_ended_note(state)
                                       : std::string(kKeyReadFailedNote) + ": " +
                                             system_error_text(failure));
  }
}

void note_run_end(RunState& state, ResultCode code) {
  const bool to_quon = state.direction == VELM_TO_QUON;
  if (state.conversion.unconverted_tail > 0) {
    state.notes.push_back((to_quon ? state.velm_name : state.quon_name) + ": " +
                          note_words(state, kWarningPrefix) +
                          diagnostic_words(unconverted_tail_warning(
                              state.language, state.direction, state.conversion.unconverted_tail)));
  }
  if (is_failure(code)) note_output_fate(state, to_quon);
  note_losses(state, code);
}

void print_notes(const RunState& state) {
  if (state.notes_withheld) return;
  for (const std::string& note : state.notes) diagnostic_print(note);
}

}  // namespace ruzuda

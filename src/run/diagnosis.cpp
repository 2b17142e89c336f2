#include "run/diagnosis.h"

#include <string>
#include <string_view>
#include <utility>

#include "convert/engine.h"
#include "platform/advice.h"
#include "platform/diagnostics.h"
#include "platform/file_stream.h"
#include "run/auxiliary_files.h"
#include "run/command_line.h"
#include "text/words.h"

namespace ruzuda {
namespace {

constexpr Words kVelmReopenFailure = words("cannot reopen the VELM file to overwrite it");
constexpr Words kQuonReopenFailure = words("cannot reopen the QUON file to overwrite it");

// TRANSLATORS: added after the reason when a name was opened as it is.
constexpr Words kNoCompletionNote = words(" (no \".DAT\" was added, as the name holds a period)");

// The reasons of the program's own, after what failed.
// TRANSLATORS: the argument is the last character of the name, / or \.
constexpr Words kFolderNameReason = words("it names a folder: the name ends in \"%s\"");
constexpr Words kDeviceNameReason = words(
    "it names a device, not a file (Windows takes CON, PRN, AUX, COM1 to COM9 and LPT1 to LPT9 "
    "for devices in every folder and with any extension)");
constexpr Words kSameFileAsVelm = words("it is the same file as the VELM file");
constexpr Words kSameFileAsQuon = words("it is the same file as the QUON file");
constexpr Words kIsStandardOutput = words("it is the program's standard output");
constexpr Words kIsStandardInput = words("it is the program's standard input");
constexpr Words kIsStandardError = words("it is the program's standard error");
constexpr Words kNoMemory = words("not enough memory");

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

constexpr Words kInputEndedNote = words("standard input ended before the question was answered");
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
// TRANSLATORS: the system's reason follows.
constexpr Words kKeyReadFailedNote = words("cannot read the answer from standard input: %s");

constexpr Words kVelmRecordsWhereQuonBelongs = words(
    "not a QUON file: it looks like binary VELM records (a 0 byte among its first 768 bytes, and "
    "line 1 is no QUON line); to convert it into a QUON file, swap /A and /P: name it with /A, and "
    "the QUON file to write with /P");
constexpr Words kQuonTextWhereVelmBelongs = words(
    "not a VELM file: it looks like QUON text (no 0 byte among its first 768 bytes, which begin "
    "with a QUON line); to convert it into a VELM file, swap /A and /P: name it with /P, and the "
    "VELM file to write with /A");

// What to do with a QUON file saved as UTF-8, after what was seen.
// TRANSLATORS: what shows it, then a command of the system's.
constexpr Words kUtf8TextConvert =
    words("the file looks like UTF-8 text (%s), but a QUON file is Shift_JIS; convert it with: %s");
// TRANSLATORS: on a Japanese Windows, whose Notepad saves Shift_JIS as "ANSI";
// "Save As" and "ANSI" as Notepad names them. What shows it, then a command.
constexpr Words kUtf8TextSaveOrConvert = words(
    "the file looks like UTF-8 text (%s), but a QUON file is Shift_JIS; save it again in Notepad "
    "with \"Save As\" and the encoding \"ANSI\", or convert it with: %s");
// The same for a QUON file saved as UTF-16.
// TRANSLATORS: the byte-order mark, as FF FE, then a command of the system's.
constexpr Words kUtf16TextConvert = words(
    "the file looks like UTF-16 text (line 1 begins with the byte-order mark %s), but a QUON file "
    "is Shift_JIS; convert it with: %s");
// TRANSLATORS: as for UTF-8 text above; the byte-order mark, then a command.
constexpr Words kUtf16TextSaveOrConvert = words(
    "the file looks like UTF-16 text (line 1 begins with the byte-order mark %s), but a QUON file "
    "is Shift_JIS; save it again in Notepad with \"Save As\" and the encoding \"ANSI\", or "
    "convert it with: %s");
// TRANSLATORS: added to the warning of contacts ended by CR alone, which asks
// to turn each CR alone into CR LF; the argument is a command of the system's.
constexpr Words kForExampleWith = words("; for example with: %s");

const std::string& file_name(const RunState& state, FailedFile file) {
  switch (file) {
    case FailedFile::kVelm:
      return state.velm_name;
    case FailedFile::kQuon:
      return state.quon_name;
    case FailedFile::kComment:
      return state.comment_name;
    case FailedFile::kInterface:
      break;
  }
  return state.interface_name;
}

int failure_of(const RunState& state, FailedFile file) {
  switch (file) {
    case FailedFile::kVelm:
      return stream_failure(state.velm_stream);
    case FailedFile::kQuon:
      return stream_failure(state.quon_stream);
    case FailedFile::kComment:
      return stream_failure(state.aux.stream);
    case FailedFile::kInterface:
      break;
  }
  return state.aux.interface_failure;
}

// Words for standard error in the run's language, in the character set the
// line goes out in, with the arguments (names and arguments as the system gave
// them) filled in as they are.
std::string note_words(const RunState& state, Words text,
                       std::initializer_list<std::string_view> arguments = {}) {
  return fill_words(diagnostic_words(in_language(text, state.language)), arguments);
}

// The reason in words; empty when the system gave none.
std::string reason_text(const RunState& state, FailedFile file, const std::string& name,
                        int failure) {
  if (failure == kFolderNameFailure) {
    return note_words(state, kFolderNameReason, {name.substr(name.size() - 1)});
  }
  if (failure == kDeviceNameFailure) return note_words(state, kDeviceNameReason);
  if (failure == kSameFileFailure) {
    return note_words(state, file == FailedFile::kQuon ? kSameFileAsVelm : kSameFileAsQuon);
  }
  if (failure == kStandardOutputFailure) return note_words(state, kIsStandardOutput);
  if (failure == kStandardInputFailure) return note_words(state, kIsStandardInput);
  if (failure == kStandardErrorFailure) return note_words(state, kIsStandardError);
  if (failure == kNoMemoryFailure) return note_words(state, kNoMemory);
  if (failure == 0) return {};
  return system_error_text(failure);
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
                                            conversion.in_line_length == 0, diagnostic_character) +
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
  // "run.1/IN" gives true: it has a period, but none from the start of "IN" on. "IN" and
  // "run.1/IN.TXT" give false.
  return name.find('.') != std::string::npos &&
         name.find('.', file_name_last_part(name)) == std::string::npos;
}

std::string system_failure_note(const RunState& state, const FileFailure& failure, RunPhase phase) {
  Words what = failure.what;
  if (phase == RunPhase::kConverting) {
    if (failure.code == RESULT_VELM_OPEN_ERROR) what = kVelmReopenFailure;
    if (failure.code == RESULT_QUON_OPEN_ERROR) what = kQuonReopenFailure;
  }
  const std::string& name = file_name(state, failure.file);
  std::string note = name;
  note.append(": ").append(note_words(state, what));
  const int cause = failure_of(state, failure.file);
  const std::string reason = reason_text(state, failure.file, name, cause);
  if (!reason.empty()) note.append(": ").append(reason);
  // Only a failure of the system's own is about the name; the first open only,
  // since a reopening uses the name that opened before.
  if (cause > 0 && phase == RunPhase::kPreparing && is_open_failure(failure.code) &&
      completion_stopped_by_directory(file_name(state, failure.file))) {
    note.append(note_words(state, kNoCompletionNote));
  }
  return note;
}

// The name for a converted copy: suffix ("-SJIS") before the last part's
// extension.
std::string copy_name(const std::string& name, const std::string& suffix) {
  const std::size_t period = name.find_last_of('.');
  // No extension: no period in the last part, or only one that begins it.
  if (period == std::string::npos || period <= file_name_last_part(name)) return name + suffix;
  return name.substr(0, period) + suffix + name.substr(period);
}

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
  const std::string warning = input + ": " + note_words(state, kWarningPrefix);
  // Losses are told of what the output keeps: nothing, once it was given back.
  const bool nothing_kept = is_failure(code) && state.output_given_back;
  for (std::size_t kind = 0; kind < kLossKindCount && !nothing_kept; ++kind) {
    const LossTally& tally = losses.kinds[kind];
    if (tally.units == 0) continue;
    std::string note =
        warning + diagnostic_words(loss_warning(state.language, static_cast<LossKind>(kind), tally,
                                                diagnostic_character));
    if (kind == kLossContactsJoined) {
      note += note_words(state, kForExampleWith,
                         {crlf_copy_command(state.quon_name, copy_name(state.quon_name, "-CRLF"))});
    }
    state.notes.push_back(std::move(note));
  }
  const std::string sign = utf8_text_sign(state.language, state.direction, state.conversion, code);
  if (!sign.empty()) {
    const bool mark = state.conversion.utf8_probe.sign == Utf8Sign::kByteOrderMark;
    const std::string command =
        shift_jis_copy_command(state.quon_name, copy_name(state.quon_name, "-SJIS"),
                               mark ? TextSet::kUtf8WithByteOrderMark : TextSet::kUtf8);
    const Words advice = notepad_saves_shift_jis() ? kUtf8TextSaveOrConvert : kUtf8TextConvert;
    state.notes.push_back(warning + note_words(state, advice, {diagnostic_words(sign), command}));
  }
  const std::string mark = utf16_byte_order_mark(state.direction, state.conversion, code);
  if (!mark.empty()) {
    const std::string command = shift_jis_copy_command(
        state.quon_name, copy_name(state.quon_name, "-SJIS"), TextSet::kUtf16);
    const Words advice = notepad_saves_shift_jis() ? kUtf16TextSaveOrConvert : kUtf16TextConvert;
    state.notes.push_back(warning + note_words(state, advice, {mark, command}));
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
  return note_words(state, kInputEndedNote);
}

}  // namespace

void note_failure(RunState& state, ResultCode code, RunPhase phase) {
  if (const FileFailure* failure = file_failure(code)) {
    state.notes.push_back(system_failure_note(state, *failure, phase));
    return;
  }
  if (code == RESULT_PARAMETER_ERROR) {
    for (const ParameterFault& fault : state.parameter_faults) {
      state.notes.push_back(parameter_note(state, fault));
    }
  }
  if (code == RESULT_VELM_DATA_ERROR) {
    state.notes.push_back(state.velm_name + ": " + note_words(state, kQuonTextWhereVelmBelongs));
  }
  if (code == RESULT_QUON_DATA_ERROR) {
    state.notes.push_back(state.input_of_other_kind
                              ? state.quon_name + ": " +
                                    note_words(state, kVelmRecordsWhereQuonBelongs)
                              : quon_data_note(state));
  }
  if (code == RESULT_COMMENT_DATA_ERROR) state.notes.push_back(comment_data_note(state));
  if (code == RESULT_INTERFACE_DATA_ERROR) state.notes.push_back(interface_data_note(state));
  if (code == RESULT_KEY_INPUT_ERROR) {
    const int failure = state.keyboard->failure;
    state.notes.push_back(
        failure == 0 ? input_ended_note(state)
                     : note_words(state, kKeyReadFailedNote, {system_error_text(failure)}));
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
  // The flag is examined only here, so the functions above add their notes without regard to it.
  if (state.notes_withheld) return;
  for (const std::string& note : state.notes) diagnostic_print(note);
}

}  // namespace ruzuda

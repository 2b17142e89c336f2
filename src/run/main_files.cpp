#include "run/main_files.h"

#include "convert/engine.h"
#include "platform/console.h"
#include "platform/file_stream.h"
#include "run/auxiliary_files.h"
#include "run/conversion_pieces.h"
#include "run/operator_choices.h"
#include "text/console_texts.h"

namespace ruzuda {
namespace {

// Console text written into a main file would corrupt it, and keys read from
// one would be taken from its data: refused before the file is touched. The
// report then must not go into the file either, nor, when standard error is
// the file, the lines about what failed.
bool refuse_standard_stream(RunState& state, const std::string& file, FileStream& stream) {
  if (!stream_refuse_standard_stream(stream, file)) return false;
  const int shared = stream_failure(stream);
  if (shared == kStandardOutputFailure || shared == kStandardErrorFailure) {
    console_discard(*state.console);
  }
  if (shared == kStandardErrorFailure) state.notes_withheld = true;
  return true;
}

// Opens the completed name and notes the size taken from the open stream,
// that is after the text mode removed a final 0x1A.
bool open_and_size(const std::string& file, FileStream& stream, std::int64_t& size, OpenMode mode,
                   const FileStream* distinct_from) {
  if (!stream_open(stream, file, mode, distinct_from)) return false;
  size = stream_length(stream);
  return true;
}

// The input must give its first bytes, or its end, before the output is
// opened or emptied: an input that cannot be read at all (a directory, say),
// or that plainly is a file of the other kind, then ends the run with the
// output as it was, its final 0x1A included.
ResultCode probe_input(RunState& state) {
  const bool from_velm = state.direction == VELM_TO_QUON;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  bool whole = false;
  if (!stream_peek(input_stream(state), kVelmRecordSize, data, size, whole)) {
    return input_read_error(state);
  }
  const FileKind kind = plain_file_kind(data, size, whole);
  state.input_of_other_kind = kind == (from_velm ? FileKind::kQuonText : FileKind::kVelmRecords);
  if (!state.input_of_other_kind) return RESULT_OK;
  return from_velm ? RESULT_VELM_DATA_ERROR : RESULT_QUON_DATA_ERROR;
}

// A name that no file can have (a folder's, a Windows device's) is refused
// before the first open, which may create the output file. A comment data
// file named only by the interface file is told when it is opened. The main
// files' names are completed here, once, and opened as they then are.
ResultCode refuse_names(RunState& state) {
  if (stream_refuse_name(state.velm_stream, file_name_to_open(state.velm_name))) {
    return RESULT_VELM_OPEN_ERROR;
  }
  if (stream_refuse_name(state.quon_stream, file_name_to_open(state.quon_name))) {
    return RESULT_QUON_OPEN_ERROR;
  }
  FileStream interface_stream;
  if (state.given(kOptionH) &&
      stream_refuse_name(interface_stream, file_name_to_open(state.interface_name))) {
    state.aux.interface_failure = stream_failure(interface_stream);
    return RESULT_INTERFACE_OPEN_ERROR;
  }
  if (state.given(kOptionX) &&
      stream_refuse_name(state.aux.stream, file_name_to_open(state.comment_name))) {
    return RESULT_COMMENT_OPEN_ERROR;
  }
  return RESULT_OK;
}

// On every failure of the preparation; the failure that led here is the one
// reported, so the results of these closes do not matter. Nothing has been
// written yet: an output is left as it was, one the run created empty.
void close_after_failure(RunState& state) {
  stream_discard(state.quon_stream);
  stream_discard(state.velm_stream);
}

// Every large buffer of the run is had before the output is opened, let alone
// changed, so that without the memory for one the run ends with every file as
// it was. A shortage is the failure of the file the buffer serves, named as
// refuse_names completed it.
ResultCode have_buffers(RunState& state) {
  const bool to_quon = state.direction == VELM_TO_QUON;
  if (!stream_reserve(state.velm_stream,
                      to_quon ? OpenMode::kReadBinary : OpenMode::kAppendBinary)) {
    return RESULT_VELM_OPEN_ERROR;
  }
  if (!stream_reserve(state.quon_stream, to_quon ? OpenMode::kAppendText : OpenMode::kReadBinary)) {
    return RESULT_QUON_OPEN_ERROR;
  }
  // The block the conversion reads the input into.
  if (!reserve_input_block(state)) return input_read_error(state);
  // The interface file is read first, and the comment data file through the
  // same buffer after it.
  if (!state.given(kOptionH) && !state.given(kOptionX)) return RESULT_OK;
  if (stream_reserve(state.aux.stream, OpenMode::kReadBinary)) return RESULT_OK;
  if (!state.given(kOptionH)) return RESULT_COMMENT_OPEN_ERROR;
  state.aux.interface_failure = stream_failure(state.aux.stream);
  return RESULT_INTERFACE_OPEN_ERROR;
}

// The interface file when /H was given, then the comment data when /X was given
// or the interface file named it.
ResultCode load_auxiliary_files(RunState& state) {
  if (state.given(kOptionH)) {
    const ResultCode result = load_interface_file(state.aux, state.interface_name);
    if (result != RESULT_OK) return result;
  }
  if (!state.given(kOptionX) && !state.aux.interface_loaded) return RESULT_OK;
  ResultCode result = open_comment_file(state.aux, state.comment_name, state.given(kOptionX));
  if (result != RESULT_OK) return result;
  result = read_comment_table(state.aux);
  stream_close(state.aux.stream);
  return result;
}

}  // namespace

ResultCode open_velm_file(RunState& state) {
  const OpenMode mode =
      state.direction == VELM_TO_QUON ? OpenMode::kReadBinary : OpenMode::kAppendBinary;
  const std::string& file = state.velm_name;
  if (refuse_standard_stream(state, file, state.velm_stream)) return RESULT_VELM_OPEN_ERROR;
  return open_and_size(file, state.velm_stream, state.velm_size, mode, nullptr)
             ? RESULT_OK
             : RESULT_VELM_OPEN_ERROR;
}

// Refused when it is the VELM file itself under another name (or the same one),
// before the text mode could take a 0x1A from its end. The VELM input is read
// before the QUON output is opened, since that open creates the file or takes
// its final 0x1A; the QUON input right after its own open.
ResultCode open_quon_file(RunState& state) {
  const bool output = state.direction == VELM_TO_QUON;
  const std::string& file = state.quon_name;
  if (refuse_standard_stream(state, file, state.quon_stream)) return RESULT_QUON_OPEN_ERROR;
  if (output) {
    const ResultCode result = probe_input(state);
    if (result != RESULT_OK) return result;
  }
  if (!open_and_size(file, state.quon_stream, state.quon_size,
                     output ? OpenMode::kAppendText : OpenMode::kReadBinary, &state.velm_stream)) {
    return RESULT_QUON_OPEN_ERROR;
  }
  return output ? RESULT_OK : probe_input(state);
}

ResultCode prepare_files(RunState& state) {
  ResultCode result = refuse_names(state);
  if (result == RESULT_OK) result = have_buffers(state);
  if (result == RESULT_OK) result = open_velm_file(state);
  if (result != RESULT_OK) return result;
  result = open_quon_file(state);
  if (result != RESULT_OK) {
    close_after_failure(state);
    return result;
  }
  const FileStream& output = output_stream(state);
  state.output_given_back = stream_gives_back(output);
  state.output_created = output.created;
  // Standard output is neither main file: what was held back may go out.
  console_flush(*state.console);
  result = load_auxiliary_files(state);
  if (result == RESULT_OK) result = ask_mark_mode(state);
  if (result != RESULT_OK) {
    close_after_failure(state);
    return result;
  }
  console_print(*state.console, kStartMessage);
  state.conversion.progress_total =
      state.direction == VELM_TO_QUON ? state.velm_size : state.quon_size;
  state.conversion.record_count = 0;
  return RESULT_OK;
}

ResultCode close_main_files(RunState& state, bool keep_output) {
  // The input first: the output is kept only once everything else has closed
  // as it should. An output stream whose reopening failed is not open, and
  // closes as a success.
  const bool to_quon = state.direction == VELM_TO_QUON;
  const bool input_closed = stream_close(input_stream(state));
  bool output_closed = true;
  if (keep_output && input_closed) {
    output_closed = stream_close(output_stream(state));
  } else {
    stream_discard(output_stream(state));
  }
  const bool velm_closed = to_quon ? input_closed : output_closed;
  const bool quon_closed = to_quon ? output_closed : input_closed;
  if (!velm_closed) return RESULT_VELM_CLOSE_ERROR;
  if (!quon_closed) return RESULT_QUON_CLOSE_ERROR;
  return RESULT_OK;
}

}  // namespace ruzuda

// The conversion on several threads against the loop of one thread, over the
// same input: a run cut into small pieces and converted on a few threads must
// give every byte of the output file and of the console that the loop of one
// thread gives, the same result, count, warnings and refused line.
//
// The first byte chooses the run: bit 0 the direction, bit 1 the mark mode,
// bits 2-3 the converting threads, bits 4-6 the records of a piece, bit 7 an
// output that takes no byte (/dev/full). The rest is the input file.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert/losses.h"
#include "fuzz_support.h"
#include "platform/console.h"
#include "platform/file_stream.h"
#include "run/conversion_loops.h"
#include "run/conversion_pieces.h"
#include "run/run_state.h"
#include "text/utf8_probe.h"

namespace {

using namespace ruzuda;

constexpr int kThreads[4] = {2, 3, 4, 8};
constexpr std::size_t kPieceRecords[8] = {1, 2, 3, 5, 7, 16, 64, kDefaultChunkRecords};

struct Outcome {
  ResultCode result = RESULT_OK;
  std::uint64_t count = 0;
  std::uint64_t unconverted_tail = 0;
  std::string refused_line;
  bool input_eof = false;
  bool input_error = false;
  Losses losses;
  Utf8Probe utf8_probe;
  std::string output;
  std::string console;
};

// A directory of its own for the files of every run, made once.
const std::string& scratch() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/ruzuda-pipe.XXXXXX";
    FUZZ_REQUIRE(mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }();
  return dir;
}

void write_whole(const std::string& name, const std::uint8_t* data, std::size_t size) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  FUZZ_REQUIRE(fd >= 0);
  while (size > 0) {
    const ssize_t done = write(fd, data, size);
    FUZZ_REQUIRE(done > 0);
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  close(fd);
}

std::string read_whole(const std::string& name) {
  std::string bytes;
  const int fd = open(name.c_str(), O_RDONLY);
  FUZZ_REQUIRE(fd >= 0);
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    FUZZ_REQUIRE(got >= 0);
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return bytes;
}

// Runs the direction's loop on the input file as the program does, with the
// output empty.
Outcome run(Direction direction, MarkMode mark_mode, bool output_full, int threads,
            std::size_t piece_records) {
  const std::string input_name = scratch() + "/IN.DAT";
  const std::string output_name = output_full ? "/dev/full" : scratch() + "/OUT.DAT";
  const std::string console_name = scratch() + "/console.txt";

  RunState state;
  state.direction = direction;
  state.mark_mode = mark_mode;
  state.aux.comment_table = ruzuda_fuzz::fixed_comment_table();
  const bool to_quon = direction == VELM_TO_QUON;
  FileStream& input = to_quon ? state.velm_stream : state.quon_stream;
  FileStream& output = to_quon ? state.quon_stream : state.velm_stream;
  FUZZ_REQUIRE(stream_open(input, input_name, OpenMode::kReadBinary));
  FUZZ_REQUIRE(
      stream_open(output, output_name, to_quon ? OpenMode::kWriteText : OpenMode::kWriteBinary));
  state.conversion.progress_total = stream_length(input);

  const int console_fd = open(console_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  FUZZ_REQUIRE(console_fd >= 0);
  Console console;
  console_open(console, console_fd);
  state.console = &console;
  state.conversion_threads = threads;
  state.chunk_records = piece_records;

  Outcome outcome;
  outcome.result = run_conversion(state);
  outcome.count = state.conversion.record_count;
  outcome.unconverted_tail = state.conversion.unconverted_tail;
  if (outcome.result == RESULT_QUON_DATA_ERROR) {
    outcome.refused_line.assign(state.conversion.in_line, state.conversion.in_line_length);
  }
  outcome.input_eof = stream_eof(input);
  outcome.input_error = stream_error(input);
  outcome.utf8_probe = state.conversion.utf8_probe;
  stream_close(state.velm_stream);
  stream_close(state.quon_stream);
  // The losses told are those of the units the output kept.
  keep_losses_of_kept_units(state);
  outcome.losses = state.conversion.losses;
  console_close(console);
  close(console_fd);
  if (!output_full) outcome.output = read_whole(output_name);
  outcome.console = read_whole(console_name);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const auto direction = static_cast<Direction>(choice & 1);
  const auto mark_mode = static_cast<MarkMode>((choice >> 1) & 1);
  const int threads = kThreads[(choice >> 2) & 3];
  const std::size_t piece_records = kPieceRecords[(choice >> 4) & 7];
  const bool output_full = (choice & 0x80) != 0;
  write_whole(scratch() + "/IN.DAT", data + 1, size - 1);

  const Outcome alone = run(direction, mark_mode, output_full, 1, kDefaultChunkRecords);
  const Outcome shared = run(direction, mark_mode, output_full, threads, piece_records);
  FUZZ_REQUIRE(shared.result == alone.result);
  FUZZ_REQUIRE(shared.count == alone.count);
  FUZZ_REQUIRE(shared.output == alone.output);
  FUZZ_REQUIRE(shared.console == alone.console);
  FUZZ_REQUIRE(shared.unconverted_tail == alone.unconverted_tail);
  FUZZ_REQUIRE(shared.refused_line == alone.refused_line);
  FUZZ_REQUIRE(ruzuda_fuzz::same_losses(shared.losses, alone.losses));
  for (const std::uint64_t reached : {alone.count, alone.count + 1}) {
    FUZZ_REQUIRE(looks_like_utf8(shared.utf8_probe, reached) ==
                 looks_like_utf8(alone.utf8_probe, reached));
  }
  // A run stopped by its output or by a refused line has read ahead as far as
  // a stream buffer or a piece holds; one that read to the end leaves its
  // input as the loop of one thread does.
  if (alone.result == RESULT_DONE) {
    FUZZ_REQUIRE(shared.input_eof == alone.input_eof);
    FUZZ_REQUIRE(shared.input_error == alone.input_error);
  }
  return 0;
}

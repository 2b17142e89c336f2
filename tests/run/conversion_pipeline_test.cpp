// The loops on several threads against the loop of one thread over the same
// inputs: every byte of the output file and of the console, the result and the
// count must be the same, however the input is cut into pieces.
#include "run/conversion_pipeline.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert/losses.h"
#include "gtest/gtest.h"
#include "platform/console.h"
#include "platform/file_stream.h"
#include "run/conversion_loops.h"
#include "run/conversion_pieces.h"
#include "run/run_state.h"
#include "support/test_support.h"
#include "text/utf8_probe.h"

namespace ruzuda {
namespace {

using namespace std::string_literals;
using test::read_file;
using test::TempDir;
using test::write_file;

const std::string kFixtures = RUZUDA_SOURCE_DIR "/bench/fixtures";

struct LoopOutcome {
  ResultCode result = RESULT_OK;
  std::uint64_t count = 0;
  std::string output;   // the output file's bytes
  std::string console;  // every byte printed
  std::size_t unconverted_tail = 0;
  std::string refused_line;  // the line the run stopped at with 112
  // The input stream's indicators, which the diagnostics read after the run.
  bool input_eof = false;
  bool input_error = false;
  int input_failure = 0;
  // What the run's warnings are made of: each kind of loss with its count and
  // first place, and the signs of UTF-8 in the first lines.
  Losses losses;
  Utf8Probe utf8_probe;
};

bool same_place(const LossPlace& a, const LossPlace& b) {
  return a.field == b.field && a.bytes == b.bytes && a.kept == b.kept && a.why == b.why &&
         std::memcmp(a.date, b.date, sizeof a.date) == 0;
}

// The same warnings: equal counts, and for a kind met at all the same first place.
void expect_same_losses(const LoopOutcome& outcome, const LoopOutcome& reference) {
  for (std::size_t kind = 0; kind < kLossKindCount; ++kind) {
    const LossTally& got = outcome.losses.kinds[kind];
    const LossTally& want = reference.losses.kinds[kind];
    EXPECT_EQ(got.units, want.units) << "kind " << kind;
    if (want.units == 0) continue;
    EXPECT_EQ(got.first_unit, want.first_unit) << "kind " << kind;
    EXPECT_TRUE(same_place(got.first, want.first)) << "kind " << kind;
  }
  for (const std::uint64_t reached : {outcome.count, outcome.count + 1}) {
    EXPECT_EQ(looks_like_utf8(outcome.utf8_probe, reached),
              looks_like_utf8(reference.utf8_probe, reached));
  }
}

struct LoopSetup {
  Direction direction = VELM_TO_QUON;
  std::string input;
  MarkMode mark_mode = MARK_AS_IS;
  bool output_full = false;  // the output is /dev/full: writes fail once flushed
  // When set, the input file instead of one holding input: a plain file whose
  // reads fail (/proc/self/mem at offset 0 is unmapped memory).
  const char* input_file = nullptr;
  // Where in input_file the run starts reading.
  std::int64_t input_start = 0;
  // When not negative, the output file may grow to no more than this.
  long file_size_limit = -1;
};

// Limits the address space to what the process holds and room bytes more,
// or lifts the limit with RLIM_INFINITY.
bool limit_address_space(rlim_t room) {
  rlim_t bytes = RLIM_INFINITY;
  if (room != RLIM_INFINITY) {
    unsigned long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) return false;
    std::fclose(statm);
    bytes = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
  }
  const rlimit limit{bytes, RLIM_INFINITY};
  return setrlimit(RLIMIT_AS, &limit) == 0;
}

// How a run in a child process is limited.
struct ChildLimits {
  long bytes = 0;  // what the address space may grow by once the loop starts; 0: no limit
  // Memory the heap is given and freed again before the limit, which the
  // pieces then take without growing the address space.
  long free_heap = 0;
};

// What a run in a child process tells its parent.
struct ChildReply {
  std::int64_t result = 0;
  std::uint64_t count = 0;
  Losses losses;  // those of the units the output kept
};

// Runs the loop in a child process whose address space may grow by no more
// than limits.bytes from what it holds when the loop starts, and whose output
// file may grow to no more than file_size_limit bytes (with SIGXFSZ ignored)
// when that is not negative. The child's output file and console are flushed
// and closed there. A child that ends otherwise gives the result -100 less its
// status.
ChildReply run_in_child(RunState& state, const ChildLimits& limits, long file_size_limit) {
  ChildReply reply;
  int channel[2];
  if (pipe(channel) != 0) {
    reply.result = -99;
    return reply;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    if (limits.bytes > 0) {
      // First the heap's free memory is used up, under a limit at what the
      // process holds, so that nothing but what is given below is free.
      if (!limit_address_space(0)) _exit(91);
      static void* volatile held = nullptr;  // kept, so that no allocation is left out
      for (std::size_t size = std::size_t{64} << 20; size >= 1024; size /= 2) {
        for (void* block = std::malloc(size); block != nullptr; block = std::malloc(size)) {
          held = block;
        }
      }
      if (!limit_address_space(RLIM_INFINITY)) _exit(91);
      if (limits.free_heap > 0) {
        // Served from the heap's top and kept there once freed.
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        held = std::malloc(static_cast<std::size_t>(limits.free_heap));
        std::free(held);
      }
      if (!limit_address_space(static_cast<rlim_t>(limits.bytes))) _exit(91);
    }
    if (file_size_limit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit size{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(93);
    }
    ChildReply answer;
    answer.result = run_conversion(state);
    answer.count = state.conversion.record_count;
    stream_close(state.velm_stream);
    stream_close(state.quon_stream);
    keep_losses_of_kept_units(state);
    answer.losses = state.conversion.losses;
    console_close(*state.console);
    if (write(channel[1], &answer, sizeof answer) != sizeof answer) _exit(92);
    _exit(0);
  }
  close(channel[1]);
  const bool replied = child > 0 && read(channel[0], &reply, sizeof reply) == sizeof reply;
  close(channel[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  if (!replied) reply.result = -100 - status;
  return reply;
}

// Runs the direction's loop as the program does after preparing the files,
// with the output empty, on threads converting threads in pieces of
// chunk_records records, and closes the files. With limits, or a file-size
// limit in setup, in a child process (see run_in_child); the outcome then
// holds only the result, the count, the losses, the output and the console.
// The losses are those of the units the output kept.
LoopOutcome run_loop(const LoopSetup& setup, int threads, std::size_t chunk_records,
                     const ChildLimits& limits = {}) {
  TempDir dir;
  const std::string input_name = setup.input_file ? setup.input_file : dir.file("IN.DAT");
  const std::string output_name = setup.output_full ? "/dev/full" : dir.file("OUT.DAT");
  const std::string console_name = dir.file("console.txt");
  if (!setup.input_file) write_file(input_name, setup.input);

  RunState state;
  state.direction = setup.direction;
  state.mark_mode = setup.mark_mode;
  const std::string marks = read_file(kFixtures + "/marks.dat");
  EXPECT_EQ(marks.size(), sizeof state.aux.comment_table);
  std::memcpy(state.aux.comment_table.data(), marks.data(), sizeof state.aux.comment_table);
  const bool to_quon = setup.direction == VELM_TO_QUON;
  FileStream& input = to_quon ? state.velm_stream : state.quon_stream;
  FileStream& output = to_quon ? state.quon_stream : state.velm_stream;
  EXPECT_TRUE(stream_open(input, input_name, OpenMode::kReadBinary));
  EXPECT_TRUE(
      stream_open(output, output_name, to_quon ? OpenMode::kWriteText : OpenMode::kWriteBinary));
  state.conversion.progress_total = stream_length(input);
  if (setup.input_start != 0) stream_resume_at(input, setup.input_start, false, 0);

  const int console_fd = open(console_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(console_fd, 0);
  Console console;
  console_open(console, console_fd);
  state.console = &console;
  state.conversion_threads = threads;
  state.chunk_records = chunk_records;

  LoopOutcome outcome;
  const bool in_child = limits.bytes > 0 || setup.file_size_limit >= 0;
  if (in_child) {
    // The input's block a run has before its output is settled.
    EXPECT_TRUE(stream_reserve_block(input, kQuonBlockSize));
    const ChildReply reply = run_in_child(state, limits, setup.file_size_limit);
    outcome.result = static_cast<ResultCode>(reply.result);
    outcome.count = reply.count;
    outcome.losses = reply.losses;
  } else {
    outcome.result = run_conversion(state);
    outcome.count = state.conversion.record_count;
  }
  outcome.unconverted_tail = state.conversion.unconverted_tail;
  if (outcome.result == RESULT_QUON_DATA_ERROR) {
    outcome.refused_line.assign(state.conversion.in_line, state.conversion.in_line_length);
  }
  outcome.input_eof = stream_eof(input);
  outcome.input_error = stream_error(input);
  outcome.input_failure = stream_failure(input);
  outcome.utf8_probe = state.conversion.utf8_probe;
  stream_close(state.velm_stream);
  stream_close(state.quon_stream);
  if (!in_child) {
    keep_losses_of_kept_units(state);
    outcome.losses = state.conversion.losses;
  }
  console_close(console);
  close(console_fd);
  if (!setup.output_full) outcome.output = read_file(output_name);
  outcome.console = read_file(console_name);
  return outcome;
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t k = 0; k < times; ++k) out += piece;
  return out;
}

const std::string& fixture_records() {
  static const std::string records = read_file(kFixtures + "/contacts.velm");
  return records;
}

const std::string& fixture_lines() {
  static const std::string lines = read_file(kFixtures + "/contacts.quon");
  return lines;
}

// The fixture's lines, the one numbered bad (from 0) replaced by replacement.
std::string lines_with(std::size_t times, std::size_t bad, const std::string& replacement) {
  const std::string all = repeated(fixture_lines(), times);
  std::string out;
  std::size_t start = 0;
  for (std::size_t k = 0; start < all.size(); ++k) {
    const std::size_t end = all.find('\n', start) + 1;
    out += k == bad ? replacement : all.substr(start, end - start);
    start = end;
  }
  return out;
}

// Fixture records in memory followed by a page that no read can go through:
// read through /proc/self/mem from a place 100 bytes into the first, they
// give 15 whole records and most of a 16th, and then the read fails. The page
// maps an empty file, beyond whose end nothing can be read; unlike a page left
// unmapped, no allocation of the process (the sanitizers' among them) can
// take its place while the runs read there.
std::int64_t records_before_a_hole() {
  static const std::int64_t start = [] {
    constexpr std::size_t kPage = 4096;
    static_assert(16 * kVelmRecordSize == 3 * kPage);
    void* memory =
        mmap(nullptr, 4 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return std::int64_t{0};
    auto* bytes = static_cast<unsigned char*>(memory);
    std::memcpy(bytes, fixture_records().data(), 3 * kPage);
    const int empty = memfd_create("hole", MFD_CLOEXEC);
    if (empty < 0) return std::int64_t{0};
    const void* hole = mmap(bytes + 3 * kPage, kPage, PROT_READ, MAP_SHARED | MAP_FIXED, empty, 0);
    close(empty);
    if (hole == MAP_FAILED) return std::int64_t{0};
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(bytes) + 100);
  }();
  return start;
}

// Fixture records whose name holds a quote and a comma, and whose town holds
// a line feed: their lines do not read back.
std::string records_with_unreadable_fields() {
  std::string records = fixture_records().substr(0, 2 * kVelmRecordSize);
  records.replace(0, 5, "a\",b\0"s);
  records.replace(kVelmRecordSize + 46, 3, "x\ny");
  return records;
}

// Lines with a name cut to fit, a date copied as it stands, and both.
std::string lines_with_losses() {
  const std::string empty = std::string(52, ',') + "\r\n";
  const std::string name = ",,,\"" + std::string(25, 'n') + "\",";
  return name + std::string(48, ',') + "\r\n" + ",,,,,,\"R1/5/1\"," + std::string(45, ',') +
         "\r\n" + empty + name + ",,\"2019/05/01\"," + std::string(45, ',') + "\r\n";
}

struct PipelineCase {
  const char* name;
  LoopSetup setup;
  ResultCode result;  // of the loop of one thread, so that a case shows what it is about
  std::uint64_t count;
  std::uint64_t losses = 0;  // units kept with a loss, each kind counted apart
};

std::vector<PipelineCase> cases() {
  const std::string records = fixture_records();
  const std::string lines = fixture_lines();
  const std::uint64_t per_fixture = records.size() / kVelmRecordSize;
  std::string wide_line;
  for (std::size_t k = 0; k < kQuonFieldCount; ++k) {
    wide_line += "\"" + std::string(QUON_WIDTHS[k], static_cast<char>('a' + k)) + "\",";
  }
  wide_line += std::string(kQuonTrailingEmptyFields, ',') + "\r\n";
  const std::string long_line = "\"" + std::string(5000, 'q') + "\",\"x\",\r\n";
  const std::string over_the_limit = "\"" + std::string(kQuonLineLimit, 'q') + "\",\r\n";
  // Records whose every byte is LF: their lines, each LF stored as CR LF, are
  // longer than a piece holds for each record.
  const std::string line_feeds(kVelmRecordSize, '\n');
  const std::string unreadable = records_with_unreadable_fields();
  const std::string lossy = lines_with_losses();
  const std::string utf8_line = ",,,\"Jos\xC3\xA9\"," + std::string(48, ',') + "\r\n";
  return {
      {"RecordsWithUnreadableFields",
       {VELM_TO_QUON, repeated(records + unreadable, 40)},
       RESULT_DONE,
       40 * (per_fixture + 2),
       80},
      {"QuonWriteFailureAmidUnreadableFields",
       {VELM_TO_QUON, repeated(records + unreadable, 80), MARK_AS_IS, true},
       110,
       4310,
       0},
      {"LinesWithCutFieldsAndDates",
       {QUON_TO_VELM, repeated(lines + lossy, 40)},
       RESULT_DONE,
       40 * (per_fixture + 4),
       160},
      {"VelmWriteFailureAmidCutFieldsAndDates",
       {QUON_TO_VELM, repeated(lossy + lines, 30), MARK_AS_IS, true},
       RESULT_VELM_WRITE_ERROR,
       1365,
       0},
      // The file-size limit falls inside a record well past the first flush:
      // the losses told are those of the records the file kept.
      {"VelmWriteFailurePartWayAmidCutFieldsAndDates",
       {QUON_TO_VELM, repeated(lossy + lines, 60), MARK_AS_IS, false, nullptr, 0, 1'500'100},
       RESULT_VELM_WRITE_ERROR,
       2730,
       116},
      {"QuonWriteFailurePartWayAmidUnreadableFields",
       {VELM_TO_QUON, repeated(records + unreadable, 200), MARK_AS_IS, false, nullptr, 0,
        1'200'100},
       RESULT_QUON_WRITE_ERROR,
       8620,
       148},
      {"MalformedLineAfterCutFields",
       {QUON_TO_VELM, repeated(lines + lossy, 3) + "bad\r\n" + repeated(lossy, 50)},
       RESULT_QUON_DATA_ERROR,
       3 * (per_fixture + 4),
       12},
      // The lines after the refused one, read ahead on threads, are not UTF-8.
      {"Utf8LineThenAMalformedOne",
       {QUON_TO_VELM, repeated(lossy, 1) + utf8_line + "bad\r\n" + repeated(lines, 3)},
       RESULT_QUON_DATA_ERROR,
       5,
       4},
      {"RecordsAndAShortPiece",
       {VELM_TO_QUON, repeated(records, 5) + std::string(100, 'x')},
       RESULT_DONE,
       5 * per_fixture},
      {"RecordsWithConvertedMarks",
       {VELM_TO_QUON, repeated(records, 3), MARK_CONVERT},
       RESULT_DONE,
       3 * per_fixture},
      {"EmptyVelmInput", {VELM_TO_QUON, ""}, RESULT_DONE, 0},
      // The end with its short piece is never reached.
      {"QuonWriteFailureBeforeAShortPiece",
       {VELM_TO_QUON, repeated(records, 80) + "tail", MARK_AS_IS, true},
       110,
       4311},
      {"OneRecord", {VELM_TO_QUON, records.substr(0, kVelmRecordSize)}, RESULT_DONE, 1},
      {"RecordsAndAFewBytes",
       {VELM_TO_QUON, repeated(records, 2) + records.substr(0, kVelmRecordSize - 1)},
       RESULT_DONE,
       2 * per_fixture},
      {"VelmReadFailure",
       {VELM_TO_QUON, "", MARK_AS_IS, false, "/proc/self/mem"},
       RESULT_VELM_READ_ERROR,
       0},
      // Pieces of 7 records: the third piece's read fails after one record.
      {"VelmReadFailurePartWay",
       {VELM_TO_QUON, "", MARK_AS_IS, false, "/proc/self/mem", records_before_a_hole()},
       RESULT_VELM_READ_ERROR,
       15},
      // Well over a stream buffer of lines, into a device that takes none.
      {"QuonWriteFailure", {VELM_TO_QUON, repeated(records, 80), MARK_AS_IS, true}, 110, 4311},
      {"RecordsFullOfLineFeedsBetweenOthers",
       {VELM_TO_QUON, repeated(records, 2) + repeated(line_feeds, 300) + records},
       RESULT_DONE,
       3 * per_fixture + 300,
       300},
      {"QuonWriteFailureAmidRecordsFullOfLineFeeds",
       {VELM_TO_QUON, records + repeated(line_feeds, 2000) + records, MARK_AS_IS, true},
       110,
       1183,
       0},
      {"Lines", {QUON_TO_VELM, repeated(lines, 5)}, RESULT_DONE, 5 * per_fixture},
      {"LinesWithConvertedMarks",
       {QUON_TO_VELM, repeated(lines, 3), MARK_CONVERT},
       RESULT_DONE,
       3 * per_fixture},
      {"FinalLineWithoutLineFeed",
       {QUON_TO_VELM, repeated(lines, 2) + "\"A\",,\"x\","},
       RESULT_DONE,
       2 * per_fixture + 1},
      {"EndOfFileMarkAfterTheLastLine",
       {QUON_TO_VELM, repeated(lines, 2) + "\x1a"},
       RESULT_DONE,
       2 * per_fixture},
      {"BlankLinesANulAndALongLine",
       {QUON_TO_VELM, "\r\n\n\"ab\",\0c\r\n"s + long_line + lines},
       RESULT_DONE,
       4 + per_fixture},
      // Lines as wide as the writer makes them fill a piece's room before its
      // count of records, so lines wait for the next piece.
      {"WideLinesBetweenOthers",
       {QUON_TO_VELM, repeated(wide_line + lines.substr(0, lines.find('\n') + 1), 40)},
       RESULT_DONE,
       80,
       80},
      {"MalformedLineBeforeAFragment",
       {QUON_TO_VELM, lines_with(2, 70, "\"x\",y\r\n") + "fragment"},
       RESULT_QUON_DATA_ERROR,
       70},
      {"MalformedLinePartWay",
       {QUON_TO_VELM, lines_with(4, 150, "x\"bad\",\r\n")},
       RESULT_QUON_DATA_ERROR,
       150},
      {"MalformedFirstLine", {QUON_TO_VELM, "bad\r\n" + lines}, RESULT_QUON_DATA_ERROR, 0},
      {"LineOverTheLimitPartWay",
       {QUON_TO_VELM, lines + over_the_limit + lines},
       RESULT_QUON_DATA_ERROR,
       per_fixture},
      // The refused line is the malformed one, though reading ahead meets the
      // line over the limit before it is converted.
      {"MalformedLineJustBeforeALineOverTheLimit",
       {QUON_TO_VELM, lines_with(2, 70, "x\"bad\",\r\n") + over_the_limit},
       RESULT_QUON_DATA_ERROR,
       70},
      {"EmptyQuonInput", {QUON_TO_VELM, ""}, RESULT_DONE, 0},
      {"QuonReadFailure",
       {QUON_TO_VELM, "", MARK_AS_IS, false, "/proc/self/mem"},
       RESULT_QUON_READ_ERROR,
       0},
      {"VelmWriteFailure",
       {QUON_TO_VELM, repeated(lines, 30), MARK_AS_IS, true},
       RESULT_VELM_WRITE_ERROR,
       1365},
  };
}

void PrintTo(const PipelineCase& c, std::ostream* out) {
  *out << c.name;
}

class PipelineTest : public testing::TestWithParam<PipelineCase> {};

TEST_P(PipelineTest, EveryThreadCountAndPieceSizeGivesTheOneThreadBytes) {
  const PipelineCase& c = GetParam();
  const LoopOutcome reference = run_loop(c.setup, 1, kDefaultChunkRecords);
  EXPECT_EQ(reference.result, c.result);
  EXPECT_EQ(reference.count, c.count);
  std::uint64_t losses = 0;
  for (const LossTally& tally : reference.losses.kinds) losses += tally.units;
  EXPECT_EQ(losses, c.losses);
  for (const int threads : {2, 3, 8}) {
    for (const std::size_t chunk_records :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}, kDefaultChunkRecords}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, pieces of " << chunk_records);
      const LoopOutcome outcome = run_loop(c.setup, threads, chunk_records);
      EXPECT_EQ(outcome.result, reference.result);
      EXPECT_EQ(outcome.count, reference.count);
      EXPECT_TRUE(outcome.output == reference.output) << "output files differ";
      EXPECT_TRUE(outcome.console == reference.console) << "console bytes differ";
      EXPECT_EQ(outcome.unconverted_tail, reference.unconverted_tail);
      EXPECT_EQ(outcome.refused_line, reference.refused_line);
      expect_same_losses(outcome, reference);
      // A run stopped by its output or by a refused line has read ahead as far
      // as a stream buffer or a piece holds, which differ; one stopped by its
      // input leaves that as the read that stopped it did.
      if (reference.result == RESULT_DONE || reference.result == RESULT_VELM_READ_ERROR ||
          reference.result == RESULT_QUON_READ_ERROR) {
        EXPECT_EQ(outcome.input_eof, reference.input_eof);
        EXPECT_EQ(outcome.input_error, reference.input_error);
        EXPECT_EQ(outcome.input_failure, reference.input_failure);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, PipelineTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<PipelineCase>& info) {
                           return std::string(info.param.name);
                         });

// Short of the memory for the pieces, or of the room for a thread's stack,
// the run converts on its own thread: the same output and console bytes, the
// same result and count as the loop of one thread, also when it fails.
struct FallbackCase {
  const char* name;
  LoopSetup setup;
  int threads;
  std::size_t chunk_records;
  ChildLimits address_room;
  ResultCode result;  // of the loop of one thread
  std::uint64_t count;
};

void PrintTo(const FallbackCase& c, std::ostream* out) {
  *out << c.name;
}

constexpr long kKiB = 1024;

std::vector<FallbackCase> fallback_cases() {
  const std::string records = fixture_records();
  const std::string lines = fixture_lines();
  const std::uint64_t per_fixture = records.size() / kVelmRecordSize;
  // Pieces of 2048 records take whole huge pages, more MiB than the run may
  // take. Small pieces fit in 16 MiB of free heap, and the 256 KiB more the
  // run may take are less than a thread's stack.
  constexpr ChildLimits kNoRoomForPieces{1024 * kKiB};
  constexpr ChildLimits kNoRoomForAThread{256 * kKiB, 16 * 1024 * kKiB};
  return {
      {"NoMemoryForPiecesOfRecords",
       {VELM_TO_QUON, repeated(records, 40) + "tail"},
       8,
       kDefaultChunkRecords,
       kNoRoomForPieces,
       RESULT_DONE,
       40 * per_fixture},
      {"NoMemoryForPiecesOfLines",
       {QUON_TO_VELM, repeated(lines, 160)},
       8,
       kDefaultChunkRecords,
       kNoRoomForPieces,
       RESULT_DONE,
       160 * per_fixture},
      {"NoMemoryForPiecesOfLinesAndAMalformedOne",
       {QUON_TO_VELM, lines_with(160, 2100, "bad\r\n")},
       8,
       kDefaultChunkRecords,
       kNoRoomForPieces,
       RESULT_QUON_DATA_ERROR,
       2100},
      {"NoThreadForRecords",
       {VELM_TO_QUON, repeated(records, 3)},
       8,
       1,
       kNoRoomForAThread,
       RESULT_DONE,
       3 * per_fixture},
      {"NoThreadForRecordsIntoAFullOutput",
       {VELM_TO_QUON, repeated(records, 80), MARK_AS_IS, true},
       8,
       1,
       kNoRoomForAThread,
       RESULT_QUON_WRITE_ERROR,
       4311},
      {"NoThreadForLines",
       {QUON_TO_VELM, repeated(lines, 3)},
       2,
       1,
       kNoRoomForAThread,
       RESULT_DONE,
       3 * per_fixture},
      {"NoThreadForLinesAndAMalformedOne",
       {QUON_TO_VELM, lines_with(3, 100, "bad\r\n")},
       8,
       7,
       kNoRoomForAThread,
       RESULT_QUON_DATA_ERROR,
       100},
  };
}

class PipelineFallbackTest : public testing::TestWithParam<FallbackCase> {};

TEST_P(PipelineFallbackTest, ConvertsOnItsOwnThreadWithTheOneThreadBytes) {
  if (test::kSanitizerReservesAddressSpace)
    GTEST_SKIP() << "the sanitizer reserves more than the limit";
  const FallbackCase& c = GetParam();
  const LoopOutcome reference = run_loop(c.setup, 1, kDefaultChunkRecords);
  EXPECT_EQ(reference.result, c.result);
  EXPECT_EQ(reference.count, c.count);
  const LoopOutcome outcome = run_loop(c.setup, c.threads, c.chunk_records, c.address_room);
  EXPECT_EQ(outcome.result, reference.result);
  EXPECT_EQ(outcome.count, reference.count);
  EXPECT_TRUE(outcome.output == reference.output) << "output files differ";
  EXPECT_TRUE(outcome.console == reference.console) << "console bytes differ";
}

INSTANTIATE_TEST_SUITE_P(Limits, PipelineFallbackTest, testing::ValuesIn(fallback_cases()),
                         [](const testing::TestParamInfo<FallbackCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace ruzuda

// The program as a user starts it, converting on threads where the machine has
// several processors, against the same run held to one processor (the loop of
// one thread): standard output, the output file and the exit status must be
// the same byte for byte, also when the run fails part way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/expected_output.h"
#include "support/test_support.h"
#include "text/result_code.h"

namespace ruzuda {
namespace {

using test::read_file;
using test::run_ruzuda;
using test::RunOptions;
using test::TempDir;
using test::write_file;

const std::string kFixtures = RUZUDA_SOURCE_DIR "/bench/fixtures";

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t k = 0; k < times; ++k) out += piece;
  return out;
}

// The fixture's lines repeated times, line number bad (from 0) malformed.
std::string lines_with_bad_one(std::size_t times, std::size_t bad) {
  const std::string all = repeated(read_file(kFixtures + "/contacts.quon"), times);
  std::size_t start = 0;
  for (std::size_t k = 0; k < bad; ++k) start = all.find('\n', start) + 1;
  return all.substr(0, start) + "bad line\r\n" + all.substr(start);
}

struct ThreadCase {
  const char* name;
  std::string input;
  std::vector<std::string> args;
  long file_size_limit;
  int status;  // of the run on one processor, so that each case shows what it is about
};

struct Outcome {
  test::RunResult run;
  std::string output;
};

Outcome run_case(const ThreadCase& c, bool one_processor) {
  TempDir dir;
  write_file(dir.file("IN.DAT"), c.input);
  write_file(dir.file("MARKS.DAT"), test::comment_data());
  RunOptions options;
  options.file_size_limit = c.file_size_limit;
  options.one_processor = one_processor;
  Outcome outcome{run_ruzuda(dir.path(), c.args, options), read_file(dir.file("OUT.DAT"))};
  return outcome;
}

TEST(ThreadedRun, SameBytesAsOnOneProcessor) {
  const std::string records = read_file(kFixtures + "/contacts.velm");
  const std::string lines = read_file(kFixtures + "/contacts.quon");
  ASSERT_FALSE(records.empty());
  // Enough contacts for many pieces of work and more than one stream buffer.
  const ThreadCase cases[] = {
      {"VELM to QUON", repeated(records, 300) + "short", {"/AIN", "/POUT"}, -1, 0},
      {"marks converted", repeated(records, 100), {"/AIN", "/POUT", "/XMARKS", "/C"}, -1, 0},
      {"QUON to VELM", repeated(lines, 300), {"/PIN", "/AOUT"}, -1, 0},
      {"malformed line part way", lines_with_bad_one(300, 15'000), {"/PIN", "/AOUT"}, -1, 112},
      {"line over the length limit part way",
       repeated(lines, 100) + "\"" + std::string(std::size_t{1} << 21, 'L') + "\",\r\n" + lines,
       {"/PIN", "/AOUT"},
       -1,
       112},
      {"file-size limit part way", repeated(lines, 300), {"/PIN", "/AOUT"}, 5'000'000, 109},
      {"QUON file-size limit", repeated(records, 300), {"/AIN", "/POUT"}, 3'000'000, 110},
  };
  for (const ThreadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Windows has no file-size limit to set.
    if (c.file_size_limit >= 0 && test::testing_windows_program()) continue;
    const Outcome single = run_case(c, true);
    EXPECT_EQ(single.run.status, c.status);
    const Outcome threaded = run_case(c, false);
    EXPECT_EQ(threaded.run.status, single.run.status);
    EXPECT_TRUE(threaded.run.out == single.run.out) << "standard output differs";
    EXPECT_TRUE(threaded.output == single.output) << "output files differ";
    EXPECT_EQ(threaded.run.err, single.run.err);
  }
}

// A FIFO whose writer keeps it open after a malformed line: the run ends with
// 112 at once, as on one processor, instead of waiting for more input, and
// the output it created is left empty.
TEST(ThreadedRun, AFifoInputThatStaysOpenDoesNotHoldUpTheEnd) {
  SKIP_FOR_WINDOWS_PROGRAM("FIFOs of POSIX");
  TempDir dir;
  const std::string fifo = dir.file("IN.DAT");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string lines = lines_with_bad_one(2, 70);
  std::atomic<bool> run_ended = false;
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    bool written = write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    // Held open for up to three seconds, or until the run has ended.
    for (int wait = 0; written && wait < 300 && !run_ended; ++wait) usleep(10'000);
    close(fd);
  });
  const auto start = std::chrono::steady_clock::now();
  const auto run = run_ruzuda(dir.path(), {"/PIN", "/AOUT"});
  const auto took = std::chrono::steady_clock::now() - start;
  run_ended = true;
  writer.join();
  EXPECT_EQ(run.status, RESULT_QUON_DATA_ERROR);
  EXPECT_LT(took, std::chrono::milliseconds(2500)) << "the run waited for the writer";
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), "");
}

}  // namespace
}  // namespace ruzuda

// Runs cut short from outside: a signal that ends the conversion at some moment,
// and a console pipe whose reader goes away. The output keeps whole records or
// lines only, the start of what a whole run writes; the input is never changed;
// the status tells what happened.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "formats/velm_record.h"
#include "gtest/gtest.h"
#include "support/sample_contacts.h"
#include "support/test_support.h"

namespace ruzuda {
namespace {

using namespace std::chrono_literals;
using test::read_file;
using test::TempDir;
using test::write_file;

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = 20s;  // the longest any run of these tests may take

struct Direction {
  const char* name;
  std::vector<std::string> args;  // input IN.DAT, output OUT.DAT
  bool velm_output;

  // The same with the input at path.
  std::vector<std::string> args_with_input(const std::string& path) const {
    return {args[0].substr(0, 2) + path, args[1]};
  }
};

const Direction kToQuon{"VELM to QUON", {"/AIN", "/POUT"}, false};
const Direction kToVelm{"QUON to VELM", {"/PIN", "/AOUT"}, true};

// Large enough that the output goes through the stream's buffer many times and
// the console gets far more progress than its buffer and a pipe hold; smaller
// where a sanitizer makes every run many times slower. Made once for all cases.
#ifdef RUZUDA_SANITIZED_BUILD
constexpr int kContacts = 30000;
#else
constexpr int kContacts = 100000;
#endif

const std::string& input_of(const Direction& direction) {
  static const std::string velm = test::velm_records(kContacts);
  static const std::string quon = test::quon_lines(kContacts);
  return direction.velm_output ? quon : velm;
}

// What a run to its end, with the console drained, writes: the output file
// and the console.
struct Reference {
  std::string output;
  std::string console;
};

const Reference& reference_of(const Direction& direction) {
  static Reference references[2];
  Reference& reference = references[direction.velm_output ? 1 : 0];
  if (reference.output.empty()) {
    TempDir dir;
    write_file(dir.file("IN.DAT"), input_of(direction));
    const auto run = test::run_ruzuda(dir.path(), direction.args);
    EXPECT_EQ(run.status, 0) << "reference run, " << direction.name;
    reference.output = read_file(dir.file("OUT.DAT"));
    reference.console = run.out;
  }
  return reference;
}

std::int64_t size_of(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

// The file at path holds whole records, or lines through their line feed, from
// the start of reference; a file not there holds none.
void expect_whole_start(const std::string& path, const std::string& reference, bool velm_output) {
  const std::int64_t found = size_of(path);
  if (found < 0) return;
  const auto size = static_cast<std::size_t>(found);
  ASSERT_LE(size, reference.size());
  EXPECT_TRUE(test::file_holds(path, std::string_view(reference).substr(0, size)))
      << "not the start of the whole run's output";
  if (velm_output) {
    EXPECT_EQ(size % kVelmRecordSize, 0u) << size << " bytes";
  } else if (size > 0) {
    EXPECT_EQ(reference.substr(size - 2, 2), "\r\n") << "ends inside a line, at " << size;
  }
}

// A signal, and the moment it is sent: once the output holds this share of the
// whole run's output (in tenths), from the moment it was created on. Even the
// last leaves a good part of the run to go.
struct SignalCase {
  const char* name;
  int signal_number;
  int tenths_written;
};

// Every moment with the signal a user sends most (Ctrl-C); the other signals
// meet the same handler, so one moment each shows that they reach it and end
// the run by themselves.
const SignalCase kSignalCases[] = {
    {"SIGINT", SIGINT, 0}, {"SIGINT", SIGINT, 1},   {"SIGINT", SIGINT, 2},
    {"SIGINT", SIGINT, 3}, {"SIGINT", SIGINT, 4},   {"SIGINT", SIGINT, 5},
    {"SIGINT", SIGINT, 6}, {"SIGTERM", SIGTERM, 6}, {"SIGHUP", SIGHUP, 6},
};

// A pipe for the program's standard output, made as small as the system allows
// (one page on Linux), so that what the program can write ahead of a reader
// that has stopped is little; a pipe of the usual 64 KiB would still hold far
// less than the progress to come.
bool open_console_pipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
#ifdef F_SETPIPE_SZ
  fcntl(ends[1], F_SETPIPE_SZ, 4096);
#endif
  return true;
}

// Reads the program's progress from console until the output has at least
// bytes, appending what it read to shown; false when the run ended first, or
// did not get there within kPatience. The program writes a redraw per record, far
// more than its console buffer and the pipe hold: once this stops reading, it
// waits in a console write well before its end, however fast or busy the
// machine, and the signal meets a running conversion at the moment.
bool hold_when_written(int console, const std::string& output, std::int64_t bytes,
                       std::string& shown) {
  const auto deadline = Clock::now() + kPatience;
  while (size_of(output) < bytes) {
    if (Clock::now() >= deadline) return false;
    pollfd readable{console, POLLIN, 0};
    if (poll(&readable, 1, 5) <= 0) continue;
    char chunk[4096];
    const ssize_t got = read(console, chunk, sizeof chunk);
    if (got <= 0) return false;
    shown.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

// Reads console to its end, which comes when the program has ended.
void drain(int console, std::string& shown) {
  char chunk[4096];
  ssize_t got;
  while ((got = read(console, chunk, sizeof chunk)) > 0) {
    shown.append(chunk, static_cast<std::size_t>(got));
  }
}

class SignalDuringConversion : public testing::TestWithParam<Direction> {};

TEST_P(SignalDuringConversion, LeavesWholeUnitsTheInputAsItWasAndTheSignalAsStatus) {
  SKIP_FOR_WINDOWS_PROGRAM("signals, pipes and FIFOs of POSIX");
  const Direction& direction = GetParam();
  const std::string& input = input_of(direction);
  const Reference& reference = reference_of(direction);
  ASSERT_FALSE(reference.output.empty());
  TempDir input_dir;
  const std::string input_path = input_dir.file("IN.DAT");
  write_file(input_path, input);
  const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  for (const SignalCase& signal : kSignalCases) {
    SCOPED_TRACE(std::string(signal.name) + " after " + std::to_string(signal.tenths_written) +
                 "/10");
    TempDir dir;
    int console[2];
    ASSERT_TRUE(open_console_pipe(console));
    const pid_t pid = test::start_ruzuda_on(dir.path(), direction.args_with_input(input_path),
                                            null_in, console[1]);
    close(console[1]);
    const std::int64_t bytes =
        static_cast<std::int64_t>(reference.output.size()) * signal.tenths_written / 10;
    std::string shown;
    const bool held = hold_when_written(console[0], dir.file("OUT.DAT"), bytes, shown);
    int wstatus = 0;
    const bool running = waitpid(pid, &wstatus, WNOHANG) == 0;
    EXPECT_TRUE(held && running) << "the run was not held before its end, "
                                 << size_of(dir.file("OUT.DAT")) << " of " << bytes << " bytes";
    if (running) kill(pid, signal.signal_number);
    drain(console[0], shown);
    close(console[0]);
    if (running) waitpid(pid, &wstatus, 0);

    EXPECT_EQ(test::exit_status_of(wstatus), 128 + signal.signal_number);
    expect_whole_start(dir.file("OUT.DAT"), reference.output, direction.velm_output);
    EXPECT_LT(shown.size(), reference.console.size()) << "the console shows a whole run";
    EXPECT_TRUE(std::string_view(reference.console).starts_with(shown))
        << "the console shows other than the start of a whole run's";
    EXPECT_TRUE(test::file_holds(input_path, input)) << "the input changed";
  }
  close(null_in);
}

INSTANTIATE_TEST_SUITE_P(Directions, SignalDuringConversion, testing::Values(kToQuon, kToVelm),
                         [](const auto& info) {
                           return std::string(info.param.velm_output ? "QuonToVelm" : "VelmToQuon");
                         });

// As `ruzuda ... | head -c 100`: the reader takes the first 100 bytes and goes.
// The conversion still runs to its end, and its output is all there.
class ConsoleReaderGoesAway : public testing::TestWithParam<Direction> {};

TEST_P(ConsoleReaderGoesAway, TheRunEndsNormallyWithTheWholeOutput) {
  const Direction& direction = GetParam();
  const std::string& reference = reference_of(direction).output;
  TempDir dir;
  write_file(dir.file("IN.DAT"), input_of(direction));
  int console[2];
  ASSERT_EQ(pipe2(console, O_CLOEXEC), 0);
  const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = test::start_ruzuda_on(dir.path(), direction.args, null_in, console[1]);
  close(null_in);
  close(console[1]);
  std::string head;
  while (head.size() < 100) {
    char chunk[100];
    const ssize_t got = read(console[0], chunk, 100 - head.size());
    if (got <= 0) break;
    head.append(chunk, static_cast<std::size_t>(got));
  }
  close(console[0]);
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);

  EXPECT_EQ(head.size(), 100u);
  EXPECT_EQ(test::exit_status_of(wstatus), 0);
  EXPECT_TRUE(test::file_holds(dir.file("OUT.DAT"), reference)) << "the output is not complete";
}

INSTANTIATE_TEST_SUITE_P(Directions, ConsoleReaderGoesAway, testing::Values(kToQuon, kToVelm),
                         [](const auto& info) {
                           return std::string(info.param.velm_output ? "QuonToVelm" : "VelmToQuon");
                         });

}  // namespace
}  // namespace ruzuda

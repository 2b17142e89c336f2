// Runs cut short from outside: a signal that ends the conversion at some moment,
// and a console pipe whose reader goes away. The output keeps whole records or
// lines only, the start of what a whole run writes; the input is never changed;
// the status tells what happened.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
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

// Large enough that a run takes some tens of milliseconds and its output goes
// through the stream's buffer many times; made once for all cases.
const std::string& input_of(const Direction& direction) {
  static const std::string velm = test::velm_records(100000);
  static const std::string quon = test::quon_lines(100000);
  return direction.velm_output ? quon : velm;
}

// What a run to its end, with the console drained, writes.
const std::string& reference_of(const Direction& direction) {
  static std::string outputs[2];
  std::string& output = outputs[direction.velm_output ? 1 : 0];
  if (output.empty()) {
    TempDir dir;
    write_file(dir.file("IN.DAT"), input_of(direction));
    const auto run = test::run_ruzuda(dir.path(), direction.args);
    EXPECT_EQ(run.status, 0) << "reference run, " << direction.name;
    output = read_file(dir.file("OUT.DAT"));
  }
  return output;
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

struct SignalCase {
  const char* name;
  int signal_number;
};

const SignalCase kSignals[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

// The moments: once the output holds this share of the whole run's output (in
// tenths), from the moment it was created on. Even the last leaves a good part
// of the run to go, so that the signal always meets a running conversion.
constexpr int kTenthsWritten[] = {0, 1, 2, 3, 4, 5, 6};

// Sends the signal once the output has reached at least bytes; false when the
// run ended before (on a machine busy elsewhere the test may have slept
// through the moment).
bool signal_when_written(pid_t pid, int signal_number, const std::string& output,
                         std::int64_t bytes, int& wstatus) {
  const auto deadline = Clock::now() + kPatience;
  while (size_of(output) < bytes) {
    if (waitpid(pid, &wstatus, WNOHANG) == pid) return false;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(50us);
  }
  kill(pid, signal_number);
  waitpid(pid, &wstatus, 0);
  return true;
}

class SignalDuringConversion : public testing::TestWithParam<Direction> {};

TEST_P(SignalDuringConversion, LeavesWholeUnitsTheInputAsItWasAndTheSignalAsStatus) {
  SKIP_FOR_WINDOWS_PROGRAM("signals, pipes and FIFOs of POSIX");
  const Direction& direction = GetParam();
  const std::string& input = input_of(direction);
  const std::string& reference = reference_of(direction);
  ASSERT_FALSE(reference.empty());
  TempDir input_dir;
  const std::string input_path = input_dir.file("IN.DAT");
  write_file(input_path, input);
  const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int null_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (const SignalCase& signal : kSignals) {
    for (const int tenths : kTenthsWritten) {
      SCOPED_TRACE(std::string(signal.name) + " after " + std::to_string(tenths) + "/10");
      TempDir dir;
      const pid_t pid = test::start_ruzuda_on(dir.path(), direction.args_with_input(input_path),
                                              null_in, null_out);
      const std::int64_t bytes = static_cast<std::int64_t>(reference.size()) * tenths / 10;
      int wstatus = 0;
      const bool signalled =
          signal_when_written(pid, signal.signal_number, dir.file("OUT.DAT"), bytes, wstatus);
      if (signalled) {
        EXPECT_EQ(test::exit_status_of(wstatus), 128 + signal.signal_number);
        expect_whole_start(dir.file("OUT.DAT"), reference, direction.velm_output);
      } else {
        EXPECT_EQ(test::exit_status_of(wstatus), 0) << "ended before the signal";
        EXPECT_TRUE(test::file_holds(dir.file("OUT.DAT"), reference)) << "ended before the signal";
      }
      EXPECT_TRUE(test::file_holds(input_path, input)) << "the input changed";
    }
  }
  close(null_in);
  close(null_out);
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
  const std::string& reference = reference_of(direction);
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

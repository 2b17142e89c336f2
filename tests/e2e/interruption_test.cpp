// Runs cut short from outside: a signal that ends the conversion at some moment,
// and a console pipe whose reader goes away. A signal gives the output back as
// it was before the run; the input is never changed; the status tells what
// happened.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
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
using test::names_in;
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

// The bytes the run has written into the files of dir, which held old bytes
// before it: into the output, or into the new file beside it that is to
// replace it. -1 while dir holds no file.
std::int64_t written_into(const std::string& dir, std::int64_t old) {
  std::int64_t total = -1;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    total = std::max<std::int64_t>(total, 0) + size_of(entry.path().string());
  }
  return total < 0 ? -1 : total - old;
}

// A signal, and the moment it is sent: once the run has written this share of
// the whole run's output (in tenths), from the moment it opened the output on.
// Even the last leaves a good part of the run to go.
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

// Reads the program's progress from console until the run has written at
// least bytes into dir (see written_into), appending what it read to shown;
// false when the run ended first, or did not get there within kPatience. The program writes a
// redraw per record, far more than its console buffer and the pipe hold: once this stops reading,
// it waits in a console write well before its end, however fast or busy the machine, and the signal
// meets a running conversion at the moment.
bool hold_when_written(int console, const std::string& dir, std::int64_t old, std::int64_t bytes,
                       std::string& shown) {
  const auto deadline = Clock::now() + kPatience;
  for (std::int64_t written = -1; (written = written_into(dir, old)) < bytes || written < 0;) {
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

// What the output is before the run, and how the run is told to treat it.
struct Treatment {
  const char* name;
  std::vector<std::string> args;  // after the two main files
  std::string keys;               // typed at the existing-data question
  bool holds_data;                // else there is no output before the run
};

const Treatment kTreatments[] = {
    {"a new output", {}, "", false}, {"/U", {"/U"}, "", true},        {"/M", {"/M"}, "", true},
    {"the answer Y", {}, "Y", true}, {"the answer N", {}, "N", true},
};

// An output that holds data, a QUON file's with a final 0x1A.
std::string old_output_of(const Direction& direction) {
  return direction.velm_output ? std::string(2 * kVelmRecordSize, 'o')
                               : "\"old\"," + std::string(51, ',') + "\r\n\x1a";
}

class SignalDuringConversion : public testing::TestWithParam<Direction> {};

// Whatever the run was told to do with its output, the signal gives it back:
// byte for byte as it was, a file the run created empty (or not made yet, at
// the first moment), and nothing beside it.
TEST_P(SignalDuringConversion, GivesTheOutputBackLeavesTheInputAsItWasAndEndsBySignal) {
  SKIP_FOR_WINDOWS_PROGRAM("signals, pipes and FIFOs of POSIX");
  const Direction& direction = GetParam();
  const std::string& input = input_of(direction);
  const Reference& reference = reference_of(direction);
  ASSERT_FALSE(reference.output.empty());
  TempDir input_dir;
  const std::string input_path = input_dir.file("IN.DAT");
  write_file(input_path, input);
  for (const SignalCase& signal : kSignalCases) {
    for (const Treatment& treatment : kTreatments) {
      SCOPED_TRACE(std::string(signal.name) + " after " + std::to_string(signal.tenths_written) +
                   "/10, " + treatment.name);
      TempDir dir;
      const std::string old = treatment.holds_data ? old_output_of(direction) : "";
      if (treatment.holds_data) write_file(dir.file("OUT.DAT"), old);
      std::vector<std::string> args = direction.args_with_input(input_path);
      args.insert(args.end(), treatment.args.begin(), treatment.args.end());
      int keys[2];
      ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
      ASSERT_EQ(write(keys[1], treatment.keys.data(), treatment.keys.size()),
                static_cast<ssize_t>(treatment.keys.size()));
      close(keys[1]);
      int console[2];
      ASSERT_TRUE(open_console_pipe(console));
      const pid_t pid = test::start_ruzuda_on(dir.path(), args, keys[0], console[1]);
      close(keys[0]);
      close(console[1]);
      const std::int64_t bytes =
          static_cast<std::int64_t>(reference.output.size()) * signal.tenths_written / 10;
      std::string shown;
      const bool held = hold_when_written(console[0], dir.path(),
                                          static_cast<std::int64_t>(old.size()), bytes, shown);
      int wstatus = 0;
      const bool running = waitpid(pid, &wstatus, WNOHANG) == 0;
      EXPECT_TRUE(held && running)
          << "the run was not held before its end, "
          << written_into(dir.path(), static_cast<std::int64_t>(old.size())) << " of " << bytes
          << " bytes";
      if (running) kill(pid, signal.signal_number);
      drain(console[0], shown);
      close(console[0]);
      if (running) waitpid(pid, &wstatus, 0);

      EXPECT_EQ(test::exit_status_of(wstatus), 128 + signal.signal_number);
      if (treatment.holds_data || test::file_exists(dir.file("OUT.DAT"))) {
        EXPECT_TRUE(test::file_holds(dir.file("OUT.DAT"), old)) << "the output is not as it was";
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"OUT.DAT"});
      } else {
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
      }
      EXPECT_LT(shown.size(), reference.console.size()) << "the console shows a whole run";
      if (!treatment.holds_data) {
        EXPECT_TRUE(std::string_view(reference.console).starts_with(shown))
            << "the console shows other than the start of a whole run's";
      }
      EXPECT_TRUE(test::file_holds(input_path, input)) << "the input changed";
    }
  }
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

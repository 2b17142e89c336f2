// A program started without its standard input or output must not let its
// first data file take descriptor 0 or 1: the console would print into that
// file, or the keys be read from it. And a standard output or error that its
// reader made non-blocking gets every byte all the same.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/sample_contacts.h"
#include "support/test_support.h"

namespace ruzuda {
namespace {

using test::read_file;
using test::run_ruzuda;
using test::RunOptions;
using test::TempDir;
using test::write_file;

const std::string kEmptyLine = std::string(52, ',') + "\r\n";

TEST(StandardDescriptors, WithoutStandardOutputTheConsoleNeverWritesIntoTheOutput) {
  TempDir dir;
  write_file(dir.file("IN.DAT"), kEmptyLine);
  const std::string existing(768, 'x');
  write_file(dir.file("OUT.DAT"), existing);
  // The question flushes the console while the VELM file is open for appending.
  RunOptions options;
  options.input = "Y";
  options.close_stdout = true;
  const auto run = run_ruzuda(dir.path(), {"/PIN", "/AOUT"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), existing + std::string(768, '\0'));
  EXPECT_EQ(read_file(dir.file("IN.DAT")), kEmptyLine);
}

TEST(StandardDescriptors, WithoutStandardInputNoKeyIsReadFromTheInputFile) {
  TempDir dir;
  // A record whose first byte would answer "overwrite" if it were read as a key.
  const std::string record = "N" + std::string(767, '\0');
  write_file(dir.file("IN.DAT"), record);
  write_file(dir.file("OUT.DAT"), kEmptyLine);
  RunOptions options;
  options.close_stdin = true;
  const auto run = run_ruzuda(dir.path(), {"/AIN", "/POUT"}, options);
  EXPECT_EQ(run.status, 119) << "no key can come, so the question cannot be answered";
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), kEmptyLine);
  EXPECT_EQ(read_file(dir.file("IN.DAT")), record);
}

// Every byte of fd up to its end.
std::string read_to_end(int fd) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got > 0) {
      bytes.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      return bytes;
    }
  }
}

struct LateReaderCase {
  const char* label;
  std::vector<std::string> args;
  bool on_error;  // standard error is the non-blocking pipe, else standard output
};

// A log collector may set O_NONBLOCK on the pipe it reads, which the program
// shares, and then read late: the program waits for room instead of dropping
// what the pipe cannot take yet, so every byte arrives, as through any pipe.
TEST(StandardDescriptors, ANonBlockingPipeReadLateGetsEveryByte) {
  SKIP_FOR_WINDOWS_PROGRAM("O_NONBLOCK of POSIX pipes");
  // Far more than a pipe holds: a redraw per record, a note per argument.
  std::vector<std::string> unknown_options = {"/AIN", "/POUT"};
  unknown_options.insert(unknown_options.end(), 3000, "/Z");
  const LateReaderCase cases[] = {
      {"standard output", {"/AIN", "/POUT"}, false},
      {"standard error", unknown_options, true},
  };
  const std::string records = test::velm_records(20000);
  for (const LateReaderCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir reference_dir;
    write_file(reference_dir.file("IN.DAT"), records);
    const auto reference = run_ruzuda(reference_dir.path(), c.args);
    ASSERT_GT((c.on_error ? reference.err : reference.out).size(), std::size_t{1} << 17);

    TempDir dir;
    write_file(dir.file("IN.DAT"), records);
    int out[2], err[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    const int late_end = c.on_error ? err[1] : out[1];
    ASSERT_EQ(fcntl(late_end, F_SETFL, fcntl(late_end, F_GETFL) | O_NONBLOCK), 0);
    const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t pid = test::start_ruzuda_on(dir.path(), c.args, null_in, out[1], err[1]);
    close(null_in);
    close(out[1]);
    close(err[1]);
    std::string on_time, late;
    std::thread prompt_reader([&] { on_time = read_to_end(c.on_error ? out[0] : err[0]); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    late = read_to_end(c.on_error ? err[0] : out[0]);
    prompt_reader.join();
    close(out[0]);
    close(err[0]);
    int wstatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &wstatus, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(test::exit_status_of(wstatus), reference.status);
    EXPECT_TRUE((c.on_error ? on_time : late) == reference.out) << "standard output differs";
    EXPECT_TRUE((c.on_error ? late : on_time) == reference.err) << "standard error differs";
  }
}

}  // namespace
}  // namespace ruzuda

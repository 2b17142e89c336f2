// Main files that are more than a plain file: standard output, input or error
// that is a main file itself, an output that is a FIFO, and an input line too long to hold.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "formats/velm_record.h"
#include "gtest/gtest.h"
#include "support/expected_output.h"
#include "support/sample_contacts.h"
#include "support/test_support.h"
#include "text/console_texts.h"
#include "text/result_code.h"

namespace ruzuda {
namespace {

using namespace std::chrono_literals;
using test::read_file;
using test::TempDir;
using test::text;
using test::write_file;

const std::string kVelm = test::velm_records(3);
const std::string kQuon = test::quon_lines(3);

// Standard output or input opened on a file of the run's directory, the way a
// shell redirection opens it.
struct Redirect {
  int fd;                           // 0, 1 or 2
  const char* to;                   // the file's name in the run's directory
  int flags;                        // open flags: O_TRUNC for >, O_APPEND for >>
  bool and_standard_error = false;  // 2>&1 after it
};

struct SameFileCase {
  const char* label;
  std::vector<std::string> args;
  Redirect redirect;
  int status;
};

// Both main files exist and hold data; W.DAT is a hard link to the VELM file.
const SameFileCase kSameFileCases[] = {
    {"> QUON output", {"/A", "/P", "/U"}, {1, "QUON01.DAT", O_WRONLY | O_TRUNC}, 102},
    {">> QUON output", {"/A", "/P", "/M"}, {1, "QUON01.DAT", O_WRONLY | O_APPEND}, 102},
    {">> VELM input", {"/A", "/P", "/U"}, {1, "VELM01.DAT", O_WRONLY | O_APPEND}, 101},
    {">> VELM output", {"/P", "/A", "/U"}, {1, "VELM01.DAT", O_WRONLY | O_APPEND}, 101},
    {">> QUON input", {"/P", "/A", "/U"}, {1, "QUON01.DAT", O_WRONLY | O_APPEND}, 102},
    {">> a link to the VELM file", {"/A", "/P", "/U"}, {1, "W.DAT", O_WRONLY | O_APPEND}, 101},
    {"< QUON output", {"/A", "/P"}, {0, "QUON01.DAT", O_RDONLY}, 102},
    {"< VELM output", {"/P", "/A"}, {0, "VELM01.DAT", O_RDONLY}, 101},
    {"< VELM input", {"/A", "/P", "/U"}, {0, "VELM01.DAT", O_RDONLY}, 101},
    {"2> QUON output", {"/A", "/P", "/U", "/B"}, {2, "QUON01.DAT", O_WRONLY | O_TRUNC}, 102},
    {"2>> QUON output", {"/A", "/P", "/U", "/B"}, {2, "QUON01.DAT", O_WRONLY | O_APPEND}, 102},
    {"2>> VELM input", {"/A", "/P", "/U"}, {2, "VELM01.DAT", O_WRONLY | O_APPEND}, 101},
    {"2>> VELM output", {"/P", "/A", "/U"}, {2, "VELM01.DAT", O_WRONLY | O_APPEND}, 101},
    {"2>> QUON input", {"/P", "/A", "/U"}, {2, "QUON01.DAT", O_WRONLY | O_APPEND}, 102},
    {"2>> a link to the VELM file",
     {"/P", "/AW", "/U"},
     {2, "VELM01.DAT", O_WRONLY | O_APPEND},
     101},
    {">> QUON output 2>&1", {"/A", "/P", "/M"}, {1, "QUON01.DAT", O_WRONLY | O_APPEND, true}, 102},
};

class MainFileAsStandardStream : public testing::TestWithParam<SameFileCase> {};

void PrintTo(const SameFileCase& c, std::ostream* out) {
  *out << c.label;
}

constexpr auto kPatience = 10s;  // the longest any run of these tests may take

// Everything fd delivers until its writers have all gone, or kPatience is over.
std::string read_until_closed(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) return bytes;
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

// Runs ruzuda in dir with standard input in (or /dev/null) and standard output
// out (or a pipe, whose bytes come back in console); standard error err_to,
// or with err a pipe too, whose bytes come back there.
int run_on(const std::string& dir, const std::vector<std::string>& args, int in, int out,
           std::string& console, std::string* err = nullptr, int err_to = -1) {
  int pipe_fds[2], err_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0 || pipe2(err_fds, O_CLOEXEC) != 0) return -1;
  const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid =
      test::start_ruzuda_on(dir, args, in >= 0 ? in : null_in, out >= 0 ? out : pipe_fds[1],
                            err_to >= 0 ? err_to
                            : err       ? err_fds[1]
                                        : -1);
  close(pipe_fds[1]);
  close(err_fds[1]);
  close(null_in);
  console = read_until_closed(pipe_fds[0]);
  close(pipe_fds[0]);
  const std::string err_bytes = read_until_closed(err_fds[0]);
  close(err_fds[0]);
  if (err) *err = err_bytes;
  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (waitpid(pid, &wstatus, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      return -1;
    }
    std::this_thread::sleep_for(1ms);
  }
  return test::exit_status_of(wstatus);
}

// Refused before either file changes, and nothing written into them: with
// standard output a main file, the report is not written at all; with
// standard error a main file, neither the report nor any line about it.
TEST_P(MainFileAsStandardStream, IsRefusedAndNoFileChanges) {
  SKIP_FOR_WINDOWS_PROGRAM("signals, pipes and FIFOs of POSIX");
  const SameFileCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("VELM01.DAT"), kVelm);
  write_file(dir.file("QUON01.DAT"), kQuon);
  ASSERT_EQ(link(dir.file("VELM01.DAT").c_str(), dir.file("W.DAT").c_str()), 0);
  const int redirected = open(dir.file(c.redirect.to).c_str(), c.redirect.flags | O_CLOEXEC);
  ASSERT_GE(redirected, 0);
  const bool to_input = c.redirect.fd == 0;
  const bool to_output = c.redirect.fd == 1;
  const bool to_error = c.redirect.fd == 2 || c.redirect.and_standard_error;
  std::string console, err;
  const int status = run_on(dir.path(), c.args, to_input ? redirected : -1,
                            to_output ? redirected : -1, console, &err, to_error ? redirected : -1);
  close(redirected);

  EXPECT_EQ(status, c.status);
  const bool velm = c.status == 101;
  if (!to_error) {
    EXPECT_EQ(err, std::string("ruzuda: ") + (velm ? "VELM01.DAT" : "QUON01.DAT") +
                       ": cannot open the " + (velm ? "VELM" : "QUON") +
                       " file: it is the program's standard " + (to_output ? "output" : "input") +
                       "\n");
  }
  if (to_input) {
    EXPECT_EQ(console, text(BANNER) + test::failure_report(c.status));
  } else if (!to_output) {
    EXPECT_EQ(console, "");
  }
  EXPECT_EQ(read_file(dir.file("VELM01.DAT")), kVelm);
  // Only the shell's > empties a file.
  const bool emptied = (c.redirect.flags & O_TRUNC) != 0;
  EXPECT_EQ(read_file(dir.file("QUON01.DAT")), emptied ? "" : kQuon);
}

INSTANTIATE_TEST_SUITE_P(Cases, MainFileAsStandardStream, testing::ValuesIn(kSameFileCases));

// A terminal or /dev/null may be console and main file at once.
TEST(CharacterDeviceAsStandardStream, IsNoMainFileOfItsOwn) {
  SKIP_FOR_WINDOWS_PROGRAM("signals, pipes and FIFOs of POSIX");
  TempDir dir;
  write_file(dir.file("VELM01.DAT"), kVelm);
  ASSERT_EQ(symlink("/dev/null", dir.file("NULL.DAT").c_str()), 0);
  const int null_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::string console;
  EXPECT_EQ(run_on(dir.path(), {"/A", "/PNULL.DAT"}, -1, null_out, console), 0);
  close(null_out);
  EXPECT_EQ(read_file(dir.file("VELM01.DAT")), kVelm);
}

// The output is a FIFO with no reader yet: the run waits for one, and the
// reader gets the whole output, as the same run into a file writes it. A
// FIFO cannot be given back: a run that fails part way hands on the records
// before the failure, and says how many it wrote, not what the "file" keeps.
TEST(FifoOutput, WaitsForItsReaderAndHandsItEverything) {
  SKIP_FOR_WINDOWS_PROGRAM("signals, pipes and FIFOs of POSIX");
  std::string refused_31st = test::quon_lines(50);
  std::size_t line_31 = 0;
  for (int k = 0; k < 30; ++k) line_31 = refused_31st.find('\n', line_31) + 1;
  refused_31st.replace(line_31, refused_31st.find('\n', line_31) + 1 - line_31, "bad\r\n");
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::size_t records;  // of the reference that the reader gets, all of them after a success
    std::string err;
  };
  const Case cases[] = {
      {"VELM to QUON", {"/AIN", "/POUT"}, test::velm_records(50), 0, 50, ""},
      {"QUON to VELM", {"/PIN", "/AOUT"}, test::quon_lines(50), 0, 50, ""},
      {"QUON to VELM, its 31st line refused",
       {"/PIN", "/AOUT"},
       refused_31st,
       RESULT_QUON_DATA_ERROR,
       30,
       "ruzuda: IN.DAT: line 31: not a QUON line: field 1 begins with the byte 0x62 ('b'), not "
       "with a quote or a comma\n"
       "ruzuda: OUT.DAT: warning: 30 whole records were written to it before the failure; an "
       "output that is not a plain file cannot be given back\n"},
  };
  const std::string whole = test::quon_lines(50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir file_dir;
    write_file(file_dir.file("IN.DAT"), c.status == 0 ? c.input : whole);
    std::string console;
    ASSERT_EQ(run_on(file_dir.path(), c.args, -1, -1, console), 0);
    std::string reference = read_file(file_dir.file("OUT.DAT"));
    // The first records of a VELM output, which the failing runs write.
    if (c.status != 0) reference.resize(c.records * 768);

    TempDir dir;
    write_file(dir.file("IN.DAT"), c.input);
    ASSERT_EQ(mkfifo(dir.file("OUT.DAT").c_str(), 0600), 0);
    std::string fifo_console, err;
    int status = -1;
    std::thread run([&] { status = run_on(dir.path(), c.args, -1, -1, fifo_console, &err); });
    // Long enough for a run that does not wait to be over.
    std::this_thread::sleep_for(300ms);
    // Without waiting for a writer: one that has come and gone is no writer.
    const int reader = open(dir.file("OUT.DAT").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::string received = read_until_closed(reader);
    close(reader);
    run.join();
    EXPECT_EQ(status, c.status);
    if (c.status == 0) {
      EXPECT_EQ(fifo_console, console);
    }
    EXPECT_EQ(err, c.err);
    EXPECT_TRUE(received == reference) << received.size() << " bytes of " << reference.size();
  }
}

// A QUON input of one line and then 1 GiB of more (sparse, so nothing is on
// disk), under a memory limit far below its size, on one thread and on
// several: the run reads on past what it cannot hold to the end or to an LF.
// A final fragment that is no line is left out with the usual warning, however
// long; a line that long is no QUON line, whether its LF ends it or, as it
// starts as a line does, the end of the input.
struct OverlongCase {
  const char* label;
  std::string after_line;  // the bytes of the rest that are not 0
  bool ends_in_lf;
  int status;
  std::string err;
};

TEST(OverlongLine, IsReadPastToItsEndWithNothingOfItHeld) {
  SKIP_FOR_WINDOWS_PROGRAM("sparse files and address-space limits of POSIX");
  if (test::kSanitizerReservesAddressSpace)
    GTEST_SKIP() << "the sanitizer reserves more than the limit";
  constexpr off_t kRest = off_t{1} << 30;
  const std::string line = test::quon_lines(1);
  const OverlongCase cases[] = {
      {"a final fragment of zero bytes", "", false, 0,
       "ruzuda: IN.DAT: warning: the last 1073741824 bytes are not a whole line and were not "
       "converted\n"},
      {"a line that its LF ends", "", true, RESULT_QUON_DATA_ERROR,
       "ruzuda: IN.DAT: line 2: not a QUON line: it is longer than 1048576 bytes\n"
       "ruzuda: OUT.DAT: the file this run created was left empty\n"},
      {"a final fragment that starts as a line does", "\"", false, RESULT_QUON_DATA_ERROR,
       "ruzuda: IN.DAT: line 2: not a QUON line: it is longer than 1048576 bytes\n"
       "ruzuda: OUT.DAT: the file this run created was left empty\n"},
  };
  for (const OverlongCase& c : cases) {
    for (const bool one_processor : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.label << (one_processor ? ", one thread" : ", threads"));
      TempDir dir;
      write_file(dir.file("IN.DAT"), line + c.after_line);
      const int fd = open(dir.file("IN.DAT").c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      const off_t size = static_cast<off_t>(line.size()) + kRest;
      ASSERT_EQ(ftruncate(fd, size), 0);
      if (c.ends_in_lf) {
        ASSERT_EQ(pwrite(fd, "\n", 1, size - 1), 1);
      }
      close(fd);
      test::RunOptions options;
      // The pieces of several threads take about 40 MiB.
      options.address_space_limit = 96L << 20;
      options.one_processor = one_processor;
      options.plain_locale = true;
      const auto run = test::run_ruzuda(dir.path(), {"/PIN", "/AOUT"}, options);
      EXPECT_EQ(run.status, c.status);
      const std::string report =
          c.status == 0 ? test::success_line(1) : test::failure_report(c.status);
      EXPECT_EQ(run.out, text(BANNER) + test::no_comment_messages() + text(kStartMessage) +
                             test::progress_start() +
                             test::progress_line(
                                 test::shown_percent(line.size(), static_cast<std::size_t>(size))) +
                             report);
      EXPECT_EQ(run.err, c.err);
      // A failed run leaves the output it created empty.
      EXPECT_EQ(read_file(dir.file("OUT.DAT")).size(), c.status == 0 ? kVelmRecordSize : 0);
    }
  }
}

}  // namespace
}  // namespace ruzuda

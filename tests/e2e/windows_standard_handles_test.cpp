// The Windows program with standard handles that Windows itself makes: cmd's
// redirections and a parent's CreateProcessW with a file it opened, onto a
// main file (refused, the file untouched); the NUL device as a main file; the
// lines on standard error as a Windows reader of a file or pipe needs them.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/expected_output.h"
#include "support/sample_contacts.h"
#include "support/test_support.h"
#include "text/console_texts.h"

namespace ruzuda {
namespace {

using namespace std::chrono_literals;
using test::file_exists;
using test::read_file;
using test::TempDir;
using test::text;
using test::write_file;

constexpr const char* kWindowsOnly = "standard handles of the Windows program";

const std::string kVelm = test::velm_records(3);
const std::string kQuon = test::quon_lines(3);

struct WindowsRun {
  int status = -1;
  std::string out;  // the bytes of standard output and error, exactly as written
  std::string err;
};

// Runs a Windows program through the launcher in dir, with standard input a
// pipe that is closed at once, standard output and error files of their own,
// and locale as LC_ALL (it sets the system's code pages under Wine).
WindowsRun run_windows(const std::string& dir, const std::vector<std::string>& args,
                       const char* locale = "C.UTF-8") {
  TempDir capture;
  const std::string out_path = capture.file("out"), err_path = capture.file("err");
  std::vector<char*> argv;
  if (test::program_launcher() != nullptr) {
    argv.push_back(const_cast<char*>(test::program_launcher()));
  }
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int in_pipe[2];
  if (pipe(in_pipe) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    close(in_pipe[0]);
    close(in_pipe[1]);
    if (!freopen(out_path.c_str(), "wb", stdout) || !freopen(err_path.c_str(), "wb", stderr) ||
        chdir(dir.c_str()) != 0) {
      _exit(126);
    }
    setenv("LC_ALL", locale, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(in_pipe[1]);
  WindowsRun run;
  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      return run;
    }
    std::this_thread::sleep_for(5ms);
  }
  run.status = test::exit_status_of(wstatus);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  // The launcher's shell warns of a locale this machine lacks; Wine takes the
  // code pages from its name all the same.
  const std::string_view kLocaleWarning = "bash: warning: setlocale: ";
  while (run.err.starts_with(kLocaleWarning)) run.err.erase(0, run.err.find('\n') + 1);
  return run;
}

// The program under test under its own name in dir, for cmd lines that run it
// from there as a user at the prompt does.
void place_program(const std::string& dir) {
  std::filesystem::copy_file(test::program_under_test(), dir + "/RUZUDA.EXE");
}

std::string refusal(bool velm, const char* name, const char* stream) {
  return std::string("ruzuda: ") + name + ": cannot open the " + (velm ? "VELM" : "QUON") +
         " file: it is the program's standard " + stream + "\r\n";
}

// Both main files exist and hold data. /A and /P without a name are
// VELM01.DAT and QUON01.DAT.
struct RedirectionCase {
  const char* label;
  const char* args;
  const char* redirect;  // what follows the arguments on the cmd line
  int status;
};

const RedirectionCase kRedirectionCases[] = {
    {">> VELM input", "/A /P /U /B", ">> VELM01.DAT", 101},
    {"> VELM input", "/A /P /U /B", "> VELM01.DAT", 101},
    {">> QUON input", "/P /A /U /B", ">> QUON01.DAT", 102},
    {">> QUON output", "/A /P /M", ">> QUON01.DAT", 102},
    {">> VELM output", "/P /A /U", ">> VELM01.DAT", 101},
    {"< VELM input", "/A /P /U", "< VELM01.DAT", 101},
    {"< QUON output", "/A /P", "< QUON01.DAT", 102},
};

class MainFileAsCmdRedirection : public testing::TestWithParam<RedirectionCase> {};

void PrintTo(const RedirectionCase& c, std::ostream* out) {
  *out << c.label;
}

// Refused before either file changes; with standard output a main file,
// nothing at all is written there. The reason goes to the file of 2>, in
// CR LF lines.
TEST_P(MainFileAsCmdRedirection, IsRefusedAndNoFileChanges) {
  if (!test::testing_windows_program()) GTEST_SKIP() << kWindowsOnly;
  const RedirectionCase& c = GetParam();
  TempDir dir;
  place_program(dir.path());
  write_file(dir.file("VELM01.DAT"), kVelm);
  write_file(dir.file("QUON01.DAT"), kQuon);
  const std::string line = std::string("RUZUDA.EXE ") + c.args + " " + c.redirect + " 2> ERR.TXT";
  const WindowsRun run = run_windows(dir.path(), {"cmd", "/c", line});

  EXPECT_EQ(run.status, c.status);
  const bool velm = c.status == 101;
  const bool to_output = c.redirect[0] == '>';
  EXPECT_EQ(read_file(dir.file("ERR.TXT")),
            refusal(velm, velm ? "VELM01.DAT" : "QUON01.DAT", to_output ? "output" : "input"));
  if (!to_output) {
    EXPECT_EQ(run.out, text(BANNER) + test::failure_report(c.status));
  }
  // Only cmd's > empties a file.
  const bool emptied = std::string_view(c.redirect).starts_with("> ");
  EXPECT_EQ(read_file(dir.file("VELM01.DAT")), emptied ? "" : kVelm);
  EXPECT_EQ(read_file(dir.file("QUON01.DAT")), kQuon);
}

INSTANTIATE_TEST_SUITE_P(Cases, MainFileAsCmdRedirection, testing::ValuesIn(kRedirectionCases));

// Standard error appended onto a main file: refused as well, and then nothing
// is written anywhere, neither the report nor the reason.
struct ErrorRedirectionCase {
  const char* label;
  const char* args;
  const char* redirect;
  int status;
};

const ErrorRedirectionCase kErrorRedirectionCases[] = {
    {"2>> QUON output", "/A /P /U /B", "2>> QUON01.DAT", 102},
    {"2>> VELM input", "/A /P /U /B", "2>> VELM01.DAT", 101},
    {"2>> VELM output", "/P /A /M", "2>> VELM01.DAT", 101},
};

class MainFileAsCmdErrorRedirection : public testing::TestWithParam<ErrorRedirectionCase> {};

void PrintTo(const ErrorRedirectionCase& c, std::ostream* out) {
  *out << c.label;
}

TEST_P(MainFileAsCmdErrorRedirection, IsRefusedAndNothingIsWritten) {
  if (!test::testing_windows_program()) GTEST_SKIP() << kWindowsOnly;
  const ErrorRedirectionCase& c = GetParam();
  TempDir dir;
  place_program(dir.path());
  write_file(dir.file("VELM01.DAT"), kVelm);
  write_file(dir.file("QUON01.DAT"), kQuon);
  const std::string line = std::string("RUZUDA.EXE ") + c.args + " " + c.redirect;
  const WindowsRun run = run_windows(dir.path(), {"cmd", "/c", line});

  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(read_file(dir.file("VELM01.DAT")), kVelm);
  EXPECT_EQ(read_file(dir.file("QUON01.DAT")), kQuon);
}

INSTANTIATE_TEST_SUITE_P(Cases, MainFileAsCmdErrorRedirection,
                         testing::ValuesIn(kErrorRedirectionCases));

// A handle that a parent opened with CreateFileW, sharing reading and writing,
// and handed on with CreateProcessW.
struct HandedOnCase {
  const char* label;
  std::vector<std::string> args;
  const char* which;  // "output" or "input"
  const char* file;
  int status;
};

const HandedOnCase kHandedOnCases[] = {
    {"output onto the QUON output", {"/A", "/P", "/U", "/B"}, "output", "QUON01.DAT", 102},
    {"output onto the VELM output", {"/P", "/A", "/U", "/B"}, "output", "VELM01.DAT", 101},
    {"output onto the VELM input", {"/A", "/P", "/U"}, "output", "VELM01.DAT", 101},
    {"input from the VELM input", {"/A", "/P", "/U"}, "input", "VELM01.DAT", 101},
    {"input from the QUON input", {"/P", "/A", "/U"}, "input", "QUON01.DAT", 102},
};

class MainFileAsHandedOnHandle : public testing::TestWithParam<HandedOnCase> {};

void PrintTo(const HandedOnCase& c, std::ostream* out) {
  *out << c.label;
}

std::vector<std::string> handed_on(const char* file, const char* which,
                                   const std::vector<std::string>& args) {
  const char* helper = std::getenv("RUZUDA_TEST_HANDLE_HELPER");
  std::vector<std::string> line = {helper != nullptr ? helper : "", file, which,
                                   test::program_under_test()};
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

TEST_P(MainFileAsHandedOnHandle, IsRefusedAndNoFileChanges) {
  if (!test::testing_windows_program()) GTEST_SKIP() << kWindowsOnly;
  const HandedOnCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("VELM01.DAT"), kVelm);
  write_file(dir.file("QUON01.DAT"), kQuon);
  const WindowsRun run = run_windows(dir.path(), handed_on(c.file, c.which, c.args));

  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, refusal(c.status == 101, c.file, c.which));
  if (std::string_view(c.which) == "input") {
    EXPECT_EQ(run.out, text(BANNER) + test::failure_report(c.status));
  }
  EXPECT_EQ(read_file(dir.file("VELM01.DAT")), kVelm);
  EXPECT_EQ(read_file(dir.file("QUON01.DAT")), kQuon);
}

INSTANTIATE_TEST_SUITE_P(Cases, MainFileAsHandedOnHandle, testing::ValuesIn(kHandedOnCases));

// A handed-on file that is neither main file gets the report, the very bytes
// a pipe gets, and the run converts as ever.
TEST(HandedOnHandle, OntoAnotherFileGetsTheReport) {
  if (!test::testing_windows_program()) GTEST_SKIP() << kWindowsOnly;
  const std::vector<std::string> args = {"/A", "/P", "/U"};
  TempDir dir, piped;
  write_file(dir.file("VELM01.DAT"), kVelm);
  write_file(piped.file("VELM01.DAT"), kVelm);
  const WindowsRun run = run_windows(dir.path(), handed_on("REPORT.TXT", "output", args));
  const test::RunResult reference = test::run_ruzuda(piped.path(), args);
  ASSERT_EQ(reference.status, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(dir.file("REPORT.TXT")), reference.out);
  EXPECT_EQ(read_file(dir.file("QUON01.DAT")), read_file(piped.file("QUON01.DAT")));
}

// NUL serves as Linux's /dev/null does: an input without data, an output that
// takes everything. No file of that name is left behind.
struct NulCase {
  const char* label;
  std::vector<std::string> args;
  const char* input;  // the one main file in the directory, with its data
  std::uint64_t converted;
  const char* output;  // a main file the run makes empty, or nullptr
};

const NulCase kNulCases[] = {
    {"QUON output", {"/A", "/PNUL"}, "VELM01.DAT", 3, nullptr},
    {"VELM output", {"/P", "/ANUL"}, "QUON01.DAT", 3, nullptr},
    {"VELM input", {"/ANUL", "/P"}, nullptr, 0, "QUON01.DAT"},
    {"QUON input", {"/PNUL", "/A"}, nullptr, 0, "VELM01.DAT"},
};

class NulDevice : public testing::TestWithParam<NulCase> {};

void PrintTo(const NulCase& c, std::ostream* out) {
  *out << c.label;
}

TEST_P(NulDevice, IsAnEmptyInputOrADiscardingOutput) {
  if (!test::testing_windows_program()) GTEST_SKIP() << kWindowsOnly;
  const NulCase& c = GetParam();
  TempDir dir;
  if (c.input != nullptr) {
    write_file(dir.file(c.input), std::string_view(c.input) == "VELM01.DAT" ? kVelm : kQuon);
  }
  const test::RunResult run = test::run_ruzuda(dir.path(), c.args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(run.out.ends_with(test::success_line(c.converted))) << run.out;
  if (c.output != nullptr) {
    EXPECT_EQ(read_file(dir.file(c.output)), "");
  }
  EXPECT_EQ(test::names_in(dir.path()),
            std::vector<std::string>{c.input != nullptr ? c.input : c.output});
}

INSTANTIATE_TEST_SUITE_P(Cases, NulDevice, testing::ValuesIn(kNulCases));

// 名簿.DAT, as the code page of each locale's system writes it, and the words
// in the user's language.
struct CodePageCase {
  const char* locale;
  const char* name;  // the bytes of 名簿.DAT on standard error
  const char* what;  // what failed, in the user's language and that code page
};

const CodePageCase kCodePageCases[] = {
    // code page 932: コメントデータファイルを開けません
    {"ja_JP.UTF-8", "\x96\xbc\x95\xeb.DAT",
     "\x83\x52\x83\x81\x83\x93\x83\x67\x83\x66\x81\x5b\x83\x5e\x83\x74\x83\x40\x83\x43\x83\x8b\x82"
     "\xf0\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1"},
    // code page 1252 has no such characters
    {"C.UTF-8", "??.DAT", "cannot open the comment data file"},
};

// Standard error on a pipe or file, without a console: in the system's ANSI
// code page, each line ending in CR LF. The name comes from an interface
// file, in Shift_JIS, whatever the locale makes of a command line.
TEST(StandardErrorLines, AreInTheSystemsCodePageWithCrLf) {
  if (!test::testing_windows_program()) GTEST_SKIP() << kWindowsOnly;
  for (const CodePageCase& c : kCodePageCases) {
    SCOPED_TRACE(c.locale);
    TempDir dir;
    write_file(dir.file("VELM01.DAT"), kVelm);
    write_file(dir.file("IF.DAT"), test::interface_block("\x96\xbc\x95\xeb.DAT"));
    const WindowsRun run =
        run_windows(dir.path(), {test::program_under_test(), "/A", "/P", "/HIF"}, c.locale);
    EXPECT_EQ(run.status, 103);
    const std::string start = std::string("ruzuda: ") + c.name + ": " + c.what + ": ";
    EXPECT_TRUE(run.err.starts_with(start)) << run.err;
    EXPECT_GT(run.err.size(), start.size() + 2) << "the reason";
    EXPECT_TRUE(run.err.ends_with("\r\n")) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_TRUE(run.out.ends_with(test::failure_report(103))) << run.out;
  }
}

}  // namespace
}  // namespace ruzuda

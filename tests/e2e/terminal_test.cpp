// The mark question on a real terminal (a pseudo-terminal): the answer key is
// shown once, by the program, never by the terminal's own echo, and the
// terminal has its settings back after the run, also when Ctrl-C ends it. With
// standard output in a file the questions still reach the terminal. What only
// a terminal gets: no redraw of a progress text that is already on the screen,
// and the run ends at the start of a line. The Windows program gets a console
// from Wine on the terminal: there the texts must read right, the key must not
// be echoed and the progress line must be redrawn in place.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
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
using test::comment_data;
using test::no_comment_messages;
using test::progress_line;
using test::progress_start;
using test::read_file;
using test::shown_percent;
using test::success_line;
using test::TempDir;
using test::text;
using test::write_file;

using Clock = std::chrono::steady_clock;

constexpr const char* kNoPseudoTerminalUnderWine =
    "POSIX terminal settings and signals; Wine's console has its own tests below";
constexpr auto kPatience = 10s;  // the longest any single wait may take

// The end of the mark question as the terminal shows it: in the plain C locale
// the console hands the terminal UTF-8.
const std::string kPromptEnd = reinterpret_cast<const char*>(u8"C）？　");

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The program on its own pseudo-terminal. The test keeps the terminal's slave
// side open as well, so that its settings can be read before, during and after
// the run.
class TerminalRun {
 public:
  // The terminal starts with initial, set before the program can change it.
  // Standard output goes to the terminal, or to the file output_path. The
  // program starts with ignored_signal ignored, unless it is 0, and with
  // locale as its LC_ALL.
  TerminalRun(const std::string& dir, const std::vector<std::string>& args, const termios& initial,
              const std::string& output_path = "", int ignored_signal = 0,
              const char* locale = "C") {
    std::vector<char*> argv;
    if (test::program_launcher() != nullptr) {
      argv.push_back(const_cast<char*>(test::program_launcher()));
    }
    argv.push_back(const_cast<char*>(test::program_under_test()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    termios settings = initial;
    pid_ = forkpty(&master_, nullptr, &settings, nullptr);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      // SIGQUIT and SIGXCPU leave no core file behind.
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      if (ignored_signal != 0) signal(ignored_signal, SIG_IGN);
      if (!output_path.empty()) {
        const int file = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0 || dup2(file, 1) < 0) _exit(125);
        close(file);
      }
      setenv("LC_ALL", locale, 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (pid_ > 0) slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
  }

  ~TerminalRun() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  // For a failure message: what the terminal holds and how it is set.
  std::string state() const {
    int pending = 0;
    ioctl(slave_, FIONREAD, &pending);
    return "keys not yet read: " + std::to_string(pending) +
           ", echo: " + ((settings().c_lflag & ECHO) != 0 ? "on" : "off") + ", output: " + output_;
  }

  bool started() const { return pid_ > 0 && slave_ >= 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  termios settings() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

  void send(std::string_view keys) {
    if (write(master_, keys.data(), keys.size()) < 0) ADD_FAILURE() << "write to the terminal";
  }

  // As when the terminal's window is closed: both ends go, and the program's
  // side of the terminal is hung up.
  void hang_up() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    slave_ = master_ = -1;
  }

  // Collects output until done() holds; false after kPatience.
  bool wait_until(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + kPatience;
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      collect(10ms);
    }
    return true;
  }

  // The key read is waiting in raw mode, with every key sent so far taken.
  bool wait_for_key_read() {
    return wait_until([&] {
      int pending = 0;
      ioctl(slave_, FIONREAD, &pending);
      return pending == 0 && (settings().c_lflag & ECHO) == 0;
    });
  }

  // Waits for the end of the process and for the last of its output.
  bool wait_for_exit(int& wstatus) {
    const bool ended = wait_until([&] {
      exited_ = waitpid(pid_, &wstatus_, WNOHANG) == pid_;
      return exited_;
    });
    collect(50ms);
    wstatus = wstatus_;
    return ended;
  }

 private:
  void collect(std::chrono::milliseconds timeout) {
    if (master_ < 0) {
      std::this_thread::sleep_for(timeout);
      return;
    }
    struct pollfd fds = {master_, POLLIN, 0};
    while (poll(&fds, 1, static_cast<int>(timeout.count())) > 0) {
      char chunk[4096];
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0) return;
      output_.append(chunk, static_cast<std::size_t>(n));
      timeout = 0ms;
    }
  }

  pid_t pid_ = -1;
  int master_ = -1;
  int slave_ = -1;
  bool exited_ = false;
  int wstatus_ = 0;
  std::string output_;
};

// A new pseudo-terminal's settings: line editing, echo and signals on.
termios fresh_terminal_settings() {
  termios settings{};
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &settings);
    close(slave);
    close(master);
  }
  return settings;
}

class Terminal : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_FOR_WINDOWS_PROGRAM(kNoPseudoTerminalUnderWine);
    write_file(dir_.file("VELM01.DAT"), "");
    write_file(dir_.file("M.DAT"), comment_data());
    ASSERT_NE(before_.c_lflag & ECHO, 0u);
    ASSERT_NE(before_.c_lflag & ICANON, 0u);
  }

  TempDir dir_;
  const termios before_ = fresh_terminal_settings();
  const std::vector<std::string> args_ = {"/A", "/P", "/XM"};
};

// Presses each key in turn once the key read waits for it: every one but the
// last is refused and discarded, and the read of the next follows at once, so
// each waits a moment for that read to be waiting again. False when a read was
// not waiting in time.
bool press_in_turn(TerminalRun& run, const std::vector<std::string>& keys) {
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (k > 0) std::this_thread::sleep_for(100ms);
    if (!run.wait_for_key_read()) return false;
    run.send(keys[k]);
  }
  return true;
}

// Refused keys leave no trace: after them the terminal shows the accepted key
// as the program prints it, with the terminal's own line end, and not a byte
// before it.
TEST_F(Terminal, OnlyTheProgramShowsTheAcceptedKey) {
  const struct {
    const char* what;
    std::vector<std::string> keys;  // the refused ones, then the accepted one
    std::string shown;              // what the terminal shows from the first key on
    std::string never_shown;        // bytes of refused keys that the rest never holds
  } cases[] = {
      {"a letter refused", {"x", "c"}, "c\r\n", "x"},
      {"Enter, a digit and a letter refused", {"\n", "1", "z", "b"}, "b\r\n", "z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TerminalRun run(dir_.path(), args_, before_);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_until([&] { return run.output().ends_with(kPromptEnd); })) << run.output();
    ASSERT_TRUE(run.wait_for_key_read()) << run.state();
    EXPECT_NE(run.settings().c_lflag & ISIG, 0u) << "Ctrl-C must still work";

    const std::size_t answered_at = run.output().size();
    ASSERT_TRUE(press_in_turn(run, c.keys)) << run.state();

    int wstatus = 0;
    ASSERT_TRUE(run.wait_for_exit(wstatus)) << run.output();
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    EXPECT_EQ(run.output().substr(answered_at, c.shown.size()), c.shown);
    EXPECT_EQ(run.output().find_first_of(c.never_shown, answered_at), std::string::npos);
    EXPECT_TRUE(same_settings(run.settings(), before_));
  }
}

TEST_F(Terminal, CtrlCDuringTheQuestionLeavesTheSettingsRestored) {
  TerminalRun run(dir_.path(), args_, before_);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_until([&] { return run.output().ends_with(kPromptEnd); })) << run.output();
  ASSERT_TRUE(run.wait_for_key_read()) << run.state();
  run.send("\x03");  // Ctrl-C, which the terminal turns into SIGINT

  int wstatus = 0;
  ASSERT_TRUE(run.wait_for_exit(wstatus)) << run.output();
  ASSERT_TRUE(WIFSIGNALED(wstatus));
  EXPECT_EQ(WTERMSIG(wstatus), SIGINT);
  EXPECT_TRUE(same_settings(run.settings(), before_));
}

struct EndingSignal {
  const char* name;
  int signal_number;
};

class TerminalEndedBySignal : public Terminal, public testing::WithParamInterface<EndingSignal> {};

// Sent from elsewhere (kill, a timer, a CPU limit) while the question waits:
// the process ends by that signal, the terminal has its settings back, and the
// cursor stands on a fresh line after the question.
TEST_P(TerminalEndedBySignal, SettingsRestoredAndTheCursorOnAFreshLine) {
  const EndingSignal& c = GetParam();
  TerminalRun run(dir_.path(), args_, before_);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_until([&] { return run.output().ends_with(kPromptEnd); })) << run.output();
  ASSERT_TRUE(run.wait_for_key_read()) << run.state();
  kill(run.pid(), c.signal_number);

  int wstatus = 0;
  ASSERT_TRUE(run.wait_for_exit(wstatus)) << run.output();
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << "status " << wstatus;
  EXPECT_EQ(WTERMSIG(wstatus), c.signal_number);
  EXPECT_TRUE(same_settings(run.settings(), before_)) << run.state();
  EXPECT_TRUE(run.output().ends_with(kPromptEnd + "\r\n")) << run.output();
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminalEndedBySignal,
    testing::Values(EndingSignal{"INT", SIGINT}, EndingSignal{"TERM", SIGTERM},
                    EndingSignal{"HUP", SIGHUP}, EndingSignal{"QUIT", SIGQUIT},
                    EndingSignal{"USR1", SIGUSR1}, EndingSignal{"USR2", SIGUSR2},
                    EndingSignal{"ALRM", SIGALRM}, EndingSignal{"XCPU", SIGXCPU},
                    EndingSignal{"VTALRM", SIGVTALRM}, EndingSignal{"PROF", SIGPROF}),
    [](const auto& info) { return std::string(info.param.name); });

// A signal the program was started with ignored (nohup, a background job)
// stays ignored: the question goes on waiting and takes its answer.
TEST_F(Terminal, SignalIgnoredAtTheStartStaysIgnored) {
  for (const int signal_number : {SIGHUP, SIGUSR1}) {
    SCOPED_TRACE(signal_number);
    TerminalRun run(dir_.path(), args_, before_, "", signal_number);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_until([&] { return run.output().ends_with(kPromptEnd); })) << run.output();
    ASSERT_TRUE(run.wait_for_key_read()) << run.state();
    kill(run.pid(), signal_number);
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(run.wait_for_key_read()) << run.state();
    run.send("b");

    int wstatus = 0;
    ASSERT_TRUE(run.wait_for_exit(wstatus)) << run.output();
    ASSERT_TRUE(WIFEXITED(wstatus)) << "status " << wstatus;
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    EXPECT_TRUE(same_settings(run.settings(), before_));
  }
}

std::string utf8(const char8_t* characters) {
  return reinterpret_cast<const char*>(characters);
}

// Runs the program to its end on a fresh terminal, pressing key once a key is
// awaited (no key when empty). False when the run did not end in time.
bool run_to_end(TerminalRun& run, const std::string& key, int& wstatus) {
  if (!run.started()) return false;
  if (!key.empty()) {
    if (!run.wait_for_key_read()) return false;
    run.send(key);
  }
  return run.wait_for_exit(wstatus);
}

struct RedirectedCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> args;
  std::string key;
  std::string on_terminal;  // what the terminal shows, in UTF-8 with its CR LF
  std::string in_file;      // standard output, the same bytes as on a pipe
};

const std::string kQuonLine = std::string(52, ',') + "\r\n";

const RedirectedCase kRedirectedCases[] = {
    {"the mark question",
     {{"VELM01.DAT", ""}, {"M.DAT", comment_data()}},
     {"/A", "/P", "/XM"},
     "c",
     utf8(u8"\r\nどちらの転送方法ですか\r\n   （分類マーク：B　コメント：C）？　c\r\n"),
     text(BANNER) + text(kMarkQuestionTitle) + text(kMarkQuestionPrompt) + "c\n" +
         text(kMarksConvertMessage) + text(kStartMessage) + progress_start() + success_line(0)},
    {"the existing-data question",
     {{"VELM01.DAT", std::string(768, '\0')}, {"QUON01.DAT", kQuonLine}},
     {"/A", "/P"},
     "y",
     utf8(u8"\r\nＱＵＯＮファイル中にデータが存在します\r\n    "
          u8"追加しますか（追加：Y　上書：N）？　y\r\n"),
     text(BANNER) + no_comment_messages() + text(kStartMessage) + "\n" + text(kQuonKindName) +
         text(kExistingDataSuffix) + text(kAppendQuestionPrompt) + "y" + text(kAppendMessage) +
         "\n" + progress_start() + progress_line(100) + success_line(1)},
};

class RedirectedOutput : public testing::TestWithParam<RedirectedCase> {};

void PrintTo(const RedirectedCase& c, std::ostream* out) {
  *out << c.label;
}

// Keys typed at the terminal while standard output goes to a file: the person
// sees the question and the key there, and the file gets its bytes unchanged.
TEST_P(RedirectedOutput, TheQuestionIsShownOnTheTerminal) {
  SKIP_FOR_WINDOWS_PROGRAM(kNoPseudoTerminalUnderWine);
  const RedirectedCase& c = GetParam();
  TempDir dir;
  for (const auto& [name, bytes] : c.files) write_file(dir.file(name), bytes);
  const std::string output = dir.file("out.log");
  TerminalRun run(dir.path(), c.args, fresh_terminal_settings(), output);
  int wstatus = 0;
  ASSERT_TRUE(run_to_end(run, c.key, wstatus)) << run.output();
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  EXPECT_EQ(run.output(), c.on_terminal);
  EXPECT_EQ(read_file(output), c.in_file);
}

INSTANTIATE_TEST_SUITE_P(Cases, RedirectedOutput, testing::ValuesIn(kRedirectedCases));

// Ended by a signal while the question waits on the terminal and standard
// output goes to a file: the fresh line goes to the terminal, which shows the
// question, and the file ends with the question as it was.
TEST(RedirectedOutputEndedBySignal, TheFreshLineGoesToTheTerminal) {
  SKIP_FOR_WINDOWS_PROGRAM(kNoPseudoTerminalUnderWine);
  TempDir dir;
  write_file(dir.file("VELM01.DAT"), "");
  write_file(dir.file("M.DAT"), comment_data());
  const std::string output = dir.file("out.log");
  const termios before = fresh_terminal_settings();
  TerminalRun run(dir.path(), {"/A", "/P", "/XM"}, before, output);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_until([&] { return run.output().ends_with(kPromptEnd); })) << run.output();
  ASSERT_TRUE(run.wait_for_key_read()) << run.state();
  kill(run.pid(), SIGTERM);

  int wstatus = 0;
  ASSERT_TRUE(run.wait_for_exit(wstatus)) << run.output();
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << "status " << wstatus;
  EXPECT_EQ(WTERMSIG(wstatus), SIGTERM);
  EXPECT_TRUE(same_settings(run.settings(), before)) << run.state();
  EXPECT_TRUE(run.output().ends_with(kPromptEnd + "\r\n")) << run.output();
  EXPECT_TRUE(read_file(output).ends_with(text(kMarkQuestionPrompt)));
}

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

// With standard output on the terminal itself the question is shown once.
TEST(TerminalOutput, TheQuestionIsShownOnce) {
  SKIP_FOR_WINDOWS_PROGRAM(kNoPseudoTerminalUnderWine);
  TempDir dir;
  write_file(dir.file("VELM01.DAT"), "");
  write_file(dir.file("M.DAT"), comment_data());
  TerminalRun run(dir.path(), {"/A", "/P", "/XM"}, fresh_terminal_settings());
  int wstatus = 0;
  ASSERT_TRUE(run_to_end(run, "b", wstatus)) << run.output();
  EXPECT_EQ(count_of(run.output(), kPromptEnd), 1u) << run.output();
}

// Stopped while the question waits and then continued (Ctrl-Z and fg, where
// the shell writes over the screen meanwhile): the question is shown again on
// the terminal, the key is still read without echo, and a file that standard
// output goes to gets its bytes as in a run that was never stopped.
TEST(TerminalOutput, AQuestionIsShownAgainAfterAStop) {
  SKIP_FOR_WINDOWS_PROGRAM(kNoPseudoTerminalUnderWine);
  const std::string question =
      utf8(u8"\r\nどちらの転送方法ですか\r\n   （分類マーク：B　コメント：C）？　");
  const RedirectedCase& redirected = kRedirectedCases[0];
  for (const bool to_file : {false, true}) {
    SCOPED_TRACE(to_file ? "standard output to a file" : "standard output on the terminal");
    TempDir dir;
    write_file(dir.file("VELM01.DAT"), "");
    write_file(dir.file("M.DAT"), comment_data());
    const std::string output = to_file ? dir.file("out.log") : "";
    const termios before = fresh_terminal_settings();
    TerminalRun run(dir.path(), {"/A", "/P", "/XM"}, before, output);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_until([&] { return run.output().ends_with(kPromptEnd); })) << run.output();
    ASSERT_TRUE(run.wait_for_key_read()) << run.state();
    // SIGSTOP, which no handler sees, stops even a process that the kernel
    // would not stop by SIGTSTP (this one has no shell above it).
    kill(run.pid(), SIGSTOP);
    int wstatus = 0;
    ASSERT_EQ(waitpid(run.pid(), &wstatus, WUNTRACED), run.pid());
    ASSERT_TRUE(WIFSTOPPED(wstatus)) << "status " << wstatus;
    const std::size_t continued_at = run.output().size();
    kill(run.pid(), SIGCONT);
    ASSERT_TRUE(run.wait_until([&] {
      return run.output().size() >= continued_at + question.size();
    })) << run.output();
    EXPECT_EQ(run.output().substr(continued_at), question);
    ASSERT_TRUE(run.wait_for_key_read()) << run.state();
    run.send("c");
    ASSERT_TRUE(run.wait_for_exit(wstatus)) << run.output();
    ASSERT_TRUE(WIFEXITED(wstatus)) << "status " << wstatus;
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
    EXPECT_TRUE(run.output().substr(continued_at).starts_with(question + "c\r\n")) << run.output();
    EXPECT_TRUE(same_settings(run.settings(), before)) << run.state();
    if (to_file) {
      EXPECT_EQ(run.output(), question + question + "c\r\n");
      EXPECT_EQ(read_file(output), redirected.in_file);
    }
  }
}

// The redraw as the terminal shows it: the cursor restored, then the text in UTF-8.
std::string terminal_redraw(int percent) {
  std::string number = std::to_string(percent);
  number.insert(0, 3 - number.size(), ' ');
  return "\x1b[u" + utf8(u8"ただいま変換中 ( ") + number + " % / 100 %)";
}

// 300 records show each of their percentages once on a terminal, where a
// pipe gets a redraw for every record.
TEST(TerminalOutput, AnUnchangedProgressTextIsNotRedrawn) {
  SKIP_FOR_WINDOWS_PROGRAM(kNoPseudoTerminalUnderWine);
  constexpr std::size_t kRecords = 300;
  TempDir dir;
  write_file(dir.file("VELM01.DAT"), std::string(kRecords * 768, '\0'));
  TerminalRun run(dir.path(), {"/A", "/P"}, fresh_terminal_settings());
  int wstatus = 0;
  ASSERT_TRUE(run_to_end(run, "", wstatus)) << run.output();
  std::string expected;
  int shown = -1;
  for (std::size_t i = 1; i <= kRecords; ++i) {
    const int percent = shown_percent(i * 768, kRecords * 768);
    if (percent != shown) expected += terminal_redraw(percent);
    shown = percent;
  }
  const std::size_t first = run.output().find("\x1b[u");
  ASSERT_NE(first, std::string::npos) << run.output();
  const std::size_t after = run.output().find("\r\n", first);
  EXPECT_EQ(run.output().substr(first, after - first), expected);
  EXPECT_TRUE(run.output().ends_with(utf8(u8"件  正常に終了しました\r\n"))) << run.output();
}

struct LineEndCase {
  std::vector<std::string> args;
  std::string ending;  // the last bytes the terminal shows
};

// On a terminal the shell's prompt starts on a line of its own: a report that
// ends without a line feed gets one, one that ends with it gets no second.
TEST(TerminalOutput, TheRunEndsAtTheStartOfALine) {
  SKIP_FOR_WINDOWS_PROGRAM(kNoPseudoTerminalUnderWine);
  const LineEndCase cases[] = {
      // The notes of a parameter error on standard error follow the box.
      {{},
       utf8(u8"─┘\r\nruzuda: too few arguments: a run takes at least two options, such as /A "
            u8"and /P\r\n")},
      {{"/A", "/Q"},
       utf8(u8"─┘\r\nruzuda: /Q: unknown option letter 'Q'; the options are /A /P /X /H /U /M "
            u8"/B /C\r\n")},
      {{"--help"}, "man ruzuda tells the rest.\r\n"},
      {{"--version"}, "ruzuda " RUZUDA_VERSION "\r\n"},
      {{"/AV.DAT", "/PQ.DAT"}, utf8(u8"\r\n        1件  正常に終了しました\r\n")},
  };
  for (const LineEndCase& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args.front());
    TempDir dir;
    write_file(dir.file("V.DAT"), std::string(768, '\0'));
    TerminalRun run(dir.path(), c.args, fresh_terminal_settings());
    int wstatus = 0;
    ASSERT_TRUE(run_to_end(run, "", wstatus)) << run.output();
    EXPECT_TRUE(run.output().ends_with(c.ending)) << run.output();
    EXPECT_FALSE(run.output().ends_with("\r\n\r\n")) << run.output();
  }
}

// Wine's console draws its screen on the terminal in the locale's set, with its
// own cursor and line-end sequences, so the checks are on what a person sees
// rather than on exact bytes.
TEST(WindowsConsoleOnATerminal, TextsReadRightTheKeyIsNotEchoedTheProgressRedrawsInPlace) {
  if (!test::testing_windows_program()) GTEST_SKIP() << "a test of the Windows program";
  const std::string velm = test::read_file(std::string(RUZUDA_SOURCE_DIR) + "/examples/VELM01.DAT");
  const std::vector<std::string> args = {"/A", "/P", "/XM"};
  TempDir dir;
  write_file(dir.file("VELM01.DAT"), velm);
  write_file(dir.file("M.DAT"), comment_data());
  TerminalRun run(dir.path(), args, fresh_terminal_settings(), "", 0, "C.UTF-8");
  ASSERT_TRUE(run.started());
  const std::string banner = reinterpret_cast<const char*>(u8"ＶＥＬＭファイル変換");
  ASSERT_TRUE(run.wait_until([&] { return run.output().find(kPromptEnd) != std::string::npos; }))
      << run.output();
  EXPECT_NE(run.output().find(banner), std::string::npos) << run.output();
  // Wine's console turns the terminal's echo off while the key read waits.
  ASSERT_TRUE(run.wait_for_key_read()) << run.state();
  const std::size_t answered_at = run.output().size();
  ASSERT_TRUE(press_in_turn(run, {"x", "c"})) << run.state();

  int wstatus = 0;
  ASSERT_TRUE(run.wait_for_exit(wstatus)) << run.output();
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  const std::string after = run.output().substr(answered_at);
  EXPECT_EQ(after.find('x'), std::string::npos) << after;
  ASSERT_NE(after.find('c'), std::string::npos) << after;
  EXPECT_EQ(after.find('c', after.find('c') + 1), std::string::npos) << "c shown twice: " << after;
  // Every redraw of the progress line starts where the first one did.
  const std::string progress = reinterpret_cast<const char*>(u8"ただいま変換中");
  const std::size_t first = after.find(progress), last = after.rfind(progress);
  ASSERT_NE(first, std::string::npos) << after;
  EXPECT_GT(last, first) << after;
  EXPECT_EQ(after.substr(first, last - first).find('\n'), std::string::npos) << after;
  const std::string end = reinterpret_cast<const char*>(u8"20件  正常に終了しました");
  EXPECT_NE(after.find(end, last), std::string::npos) << after;

  // The same answer through a pipe writes the same file.
  TempDir piped;
  write_file(piped.file("VELM01.DAT"), velm);
  write_file(piped.file("M.DAT"), comment_data());
  EXPECT_EQ(test::run_ruzuda(piped.path(), args, {.input = "c"}).status, 0);
  EXPECT_EQ(test::read_file(dir.file("QUON01.DAT")), test::read_file(piped.file("QUON01.DAT")));
}

// Ctrl-C while the question waits ends the run as Ctrl-C ends a Windows
// program (the low byte of STATUS_CONTROL_C_EXIT reaches the parent), with the
// cursor on a fresh line and the output file as it was: with the texts on the
// console, and with them going into a file, when the question is asked on the
// console's screen and the file holds the texts up to the question.
TEST(WindowsConsoleOnATerminal, CtrlCDuringTheQuestionEndsTheRunOnAFreshLine) {
  if (!test::testing_windows_program()) GTEST_SKIP() << "a test of the Windows program";
  constexpr int kControlCExitLowByte = 0x3a;
  for (const bool texts_to_file : {false, true}) {
    SCOPED_TRACE(texts_to_file ? "texts in a file" : "texts on the console");
    TempDir dir, texts;
    const std::string old_output = std::string(52, ',') + "\r\n";
    write_file(dir.file("VELM01.DAT"), std::string(768, '\0'));
    write_file(dir.file("QUON01.DAT"), old_output);
    TerminalRun run(dir.path(), {"/A", "/P"}, fresh_terminal_settings(),
                    texts_to_file ? texts.file("OUT.TXT") : "", 0, "C.UTF-8");
    ASSERT_TRUE(run.started());
    const std::string prompt_end = reinterpret_cast<const char*>(u8"上書：N）？　");
    ASSERT_TRUE(run.wait_until([&] { return run.output().find(prompt_end) != std::string::npos; }))
        << run.output();
    ASSERT_TRUE(run.wait_for_key_read()) << run.state();
    run.send("\x03");

    int wstatus = 0;
    ASSERT_TRUE(run.wait_for_exit(wstatus)) << run.output();
    ASSERT_TRUE(WIFEXITED(wstatus)) << "status " << wstatus;
    EXPECT_EQ(WEXITSTATUS(wstatus), kControlCExitLowByte);
    const std::string after =
        run.output().substr(run.output().find(prompt_end) + prompt_end.size());
    EXPECT_NE(after.find('\n'), std::string::npos) << after;
    EXPECT_EQ(read_file(dir.file("QUON01.DAT")), old_output);
  }
}

// The bytes a run has written into the files of dir other than its input,
// which held old bytes before it: into the output, or into the new file beside
// it that is to replace it.
std::intmax_t written_beside_the_input(const std::string& dir, std::uintmax_t old) {
  std::uintmax_t total = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename() != "IN.DAT") total += entry.file_size();
  }
  return static_cast<std::intmax_t>(total) - static_cast<std::intmax_t>(old);
}

// Ctrl-C while the conversion runs gives the output back as it was before the
// run, whatever the run was told to do with it, and the run ends as Ctrl-C
// ends it. The terminal may hang up right after the key, as when its window
// is closed: Wine then ends the process by SIGHUP, which nothing in it can
// meet, or the console control handler ends it first. A new output and one
// overwritten are written into a new file that goes with the process, so
// they stay as they were even then (an append written in place cannot).
// The input is large enough that the key nearly always meets a running
// conversion; a run that ended first must have written everything, and is
// tried again.
TEST(WindowsConsoleOnATerminal, CtrlCDuringTheConversionGivesTheOutputBack) {
  if (!test::testing_windows_program()) GTEST_SKIP() << "a test of the Windows program";
  constexpr int kControlCExitLowByte = 0x3a;
  const std::string input = test::quon_lines(100000);
  TempDir reference_dir;
  write_file(reference_dir.file("IN.DAT"), input);
  ASSERT_EQ(test::run_ruzuda(reference_dir.path(), {"/PIN", "/AOUT"}).status, 0);
  const std::string reference = read_file(reference_dir.file("OUT.DAT"));
  const std::string old(2 * 768, 'o');
  struct Case {
    const char* label;
    const char* option;  // nullptr: a new output
    bool hang_up;
  };
  const Case cases[] = {
      {"a new output", nullptr, false},
      {"/U", "/U", false},
      {"/M", "/M", false},
      {"a new output, the terminal hanging up after the key", nullptr, true},
      {"/U, the terminal hanging up after the key", "/U", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = {"/PIN", "/AOUT"};
    if (c.option != nullptr) args.push_back(c.option);
    const std::string before = c.option != nullptr ? old : "";
    bool interrupted = false;
    for (int attempt = 0; attempt < 3 && !interrupted; ++attempt) {
      TempDir dir, texts;
      write_file(dir.file("IN.DAT"), input);
      if (c.option != nullptr) write_file(dir.file("OUT.DAT"), old);
      TerminalRun run(dir.path(), args, fresh_terminal_settings(),
                      c.hang_up ? texts.file("LOG.TXT") : "", 0, "C.UTF-8");
      ASSERT_TRUE(run.started());
      // Once a megabyte is written. Outside a key read Wine leaves the
      // terminal in its own mode, so the terminal turns the key into SIGINT,
      // which Wine hands the program as the console's Ctrl-C event.
      run.wait_until(
          [&] { return written_beside_the_input(dir.path(), before.size()) >= 1 << 20; });
      run.send("\x03");
      // The closing comes while the key's event is being handled.
      if (c.hang_up) {
        std::this_thread::sleep_for(10ms);
        run.hang_up();
      }
      int wstatus = 0;
      ASSERT_TRUE(run.wait_for_exit(wstatus)) << run.output();
      const bool hung_up = WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGHUP;
      ASSERT_TRUE(WIFEXITED(wstatus) || (c.hang_up && hung_up)) << "status " << wstatus;
      if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) {
        EXPECT_TRUE(read_file(dir.file("OUT.DAT")) ==
                    (std::string_view(c.option != nullptr ? c.option : "") == "/M" ? old : "") +
                        reference)
            << "a run to its end";
        continue;
      }
      interrupted = true;
      if (!hung_up) {
        EXPECT_EQ(WEXITSTATUS(wstatus), kControlCExitLowByte);
      }
      EXPECT_TRUE(read_file(dir.file("OUT.DAT")) == before)
          << std::filesystem::file_size(dir.file("OUT.DAT")) << " bytes";
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                              std::filesystem::directory_iterator()),
                2)
          << "only the input and the output";
      EXPECT_EQ(read_file(dir.file("IN.DAT")), input);
    }
    EXPECT_TRUE(interrupted) << "every run ended before Ctrl-C reached it";
  }
}

}  // namespace
}  // namespace ruzuda

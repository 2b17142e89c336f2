// The mark question on a real terminal (a pseudo-terminal): the answer key is
// shown once, by the program, never by the terminal's own echo, and the
// terminal has its settings back after the run, also when Ctrl-C ends it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/expected_output.h"
#include "support/test_support.h"

namespace ruzuda {
namespace {

using namespace std::chrono_literals;
using test::comment_data;
using test::TempDir;
using test::write_file;

using Clock = std::chrono::steady_clock;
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
  TerminalRun(const std::string& dir, const std::vector<std::string>& args,
              const termios& initial) {
    termios settings = initial;
    pid_ = forkpty(&master_, nullptr, &settings, nullptr);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("LC_ALL", "C", 1);
      std::vector<char*> argv = {const_cast<char*>(RUZUDA_EXE)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(RUZUDA_EXE, argv.data());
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
  const std::string& output() const { return output_; }

  termios settings() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }

  void send(std::string_view keys) {
    if (write(master_, keys.data(), keys.size()) < 0) ADD_FAILURE() << "write to the terminal";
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
    SKIP_FOR_WINDOWS_PROGRAM("the console through a pseudo-terminal is not tested under Wine");
    write_file(dir_.file("VELM01.DAT"), "");
    write_file(dir_.file("M.DAT"), comment_data());
    ASSERT_NE(before_.c_lflag & ECHO, 0u);
    ASSERT_NE(before_.c_lflag & ICANON, 0u);
  }

  TempDir dir_;
  const termios before_ = fresh_terminal_settings();
  const std::vector<std::string> args_ = {"/A", "/P", "/XM"};
};

TEST_F(Terminal, OnlyTheProgramShowsTheAcceptedKey) {
  TerminalRun run(dir_.path(), args_, before_);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_until([&] { return run.output().ends_with(kPromptEnd); })) << run.output();
  ASSERT_TRUE(run.wait_for_key_read()) << run.state();
  EXPECT_NE(run.settings().c_lflag & ISIG, 0u) << "Ctrl-C must still work";

  const std::size_t answered_at = run.output().size();
  run.send("x");
  ASSERT_TRUE(run.wait_for_key_read()) << run.state();
  // The read of the next key follows the discarded one at once; give it time
  // to be waiting again before the answer arrives.
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(run.wait_for_key_read()) << run.state();
  run.send("c");

  int wstatus = 0;
  ASSERT_TRUE(run.wait_for_exit(wstatus)) << run.output();
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  // The echo "c\n", with the terminal's own line end, and not a byte before it.
  EXPECT_EQ(run.output().substr(answered_at, 3), "c\r\n");
  EXPECT_EQ(run.output().find('x', answered_at), std::string::npos);
  EXPECT_TRUE(same_settings(run.settings(), before_));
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

}  // namespace
}  // namespace ruzuda

#include "platform/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <atomic>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "platform/child_process.h"
#include "platform/termination.h"

namespace ruzuda {
namespace {

using test::Pipe;
using test::Pty;

TEST(KeyboardFromPipe, HandsEveryByteAsAKeyThenTheEndOfInput) {
  Pipe pipe;
  const std::string typed("yN\x03\n\xff\0", 6);
  ASSERT_TRUE(test::write_exactly(pipe.write_end, typed));
  pipe.close_write_end();
  Keyboard keyboard{pipe.read_end};
  for (const char expected : typed) {
    unsigned char key = 0;
    ASSERT_EQ(keyboard_read_key(keyboard, key), KeyRead::kKey);
    EXPECT_EQ(key, static_cast<unsigned char>(expected));
  }
  unsigned char key = 0;
  EXPECT_EQ(keyboard_read_key(keyboard, key), KeyRead::kEndOfInput);
  EXPECT_EQ(keyboard_read_key(keyboard, key), KeyRead::kEndOfInput);
}

TEST(KeyboardFromPipe, TakesOnlyTheOneByteItHands) {
  Pipe pipe;
  ASSERT_TRUE(test::write_exactly(pipe.write_end, "cYn"));
  Keyboard keyboard{pipe.read_end};
  unsigned char key = 0;
  ASSERT_EQ(keyboard_read_key(keyboard, key), KeyRead::kKey);
  EXPECT_EQ(key, 'c');
  char rest[8] = {};
  ASSERT_EQ(read(pipe.read_end, rest, sizeof rest), 2);
  EXPECT_EQ(std::string(rest, 2), "Yn");
}

TEST(KeyboardFromPipe, InputThatCannotBeReadHasEnded) {
  const int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const int fd : {-1, directory}) {
    Keyboard keyboard{fd};
    unsigned char key = 0;
    EXPECT_EQ(keyboard_read_key(keyboard, key), KeyRead::kEndOfInput) << "fd " << fd;
  }
  close(directory);
}

std::atomic<bool> g_signal_seen{false};
void note_signal(int) {
  g_signal_seen = true;
}

TEST(KeyboardFromPipe, SignalDuringTheWaitDoesNotEndTheInput) {
  struct sigaction noting {
  }, previous{};
  noting.sa_handler = note_signal;  // without SA_RESTART, so the read is interrupted
  sigaction(SIGUSR1, &noting, &previous);
  g_signal_seen = false;
  Pipe pipe;
  const pthread_t reader = pthread_self();
  std::thread typist([&] {
    test::sleep_ms(20);
    pthread_kill(reader, SIGUSR1);
    for (int waited = 0; !g_signal_seen && waited < test::kWaitMs; ++waited) test::sleep_ms(1);
    test::write_exactly(pipe.write_end, "b");
  });
  Keyboard keyboard{pipe.read_end};
  unsigned char key = 0;
  const KeyRead result = keyboard_read_key(keyboard, key);
  typist.join();
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_TRUE(g_signal_seen);
  ASSERT_EQ(result, KeyRead::kKey);
  EXPECT_EQ(key, 'b');
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME] &&
         a.c_cc[VINTR] == b.c_cc[VINTR];
}

// What a child that reads keys from the terminal reports after each one.
struct KeyReport {
  unsigned char read_a_key;  // 1 when the read gave kKey
  unsigned char key;
  unsigned char settings_restored;
};

void marker_handler(int) {}

// The child's side: reads count keys from the slave and reports each one on
// report_fd; ends with 0 when its own signal dispositions survived the reads.
[[noreturn]] void read_keys_and_report(int slave, int report_fd, int count) {
  struct sigaction marker {};
  marker.sa_handler = marker_handler;
  sigaction(SIGTERM, &marker, nullptr);
  Keyboard keyboard{slave};
  for (int i = 0; i < count; ++i) {
    termios before{}, after{};
    tcgetattr(slave, &before);
    KeyReport report{};
    report.read_a_key = keyboard_read_key(keyboard, report.key) == KeyRead::kKey;
    tcgetattr(slave, &after);
    report.settings_restored = same_settings(before, after);
    if (write(report_fd, &report, sizeof report) != sizeof report) _exit(2);
  }
  struct sigaction term {
  }, interrupt{};
  sigaction(SIGTERM, nullptr, &term);
  sigaction(SIGINT, nullptr, &interrupt);
  _exit(term.sa_handler == marker_handler && interrupt.sa_handler == SIG_DFL ? 0 : 3);
}

class KeyboardOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty_.master, 0) << "openpty failed";
    ASSERT_GE(report_.read_end, 0);
    ASSERT_EQ(tcgetattr(pty_.slave, &initial_), 0);
    ASSERT_TRUE(initial_.c_lflag & ICANON);
    ASSERT_TRUE(initial_.c_lflag & ECHO);
    ASSERT_TRUE(initial_.c_lflag & ISIG);
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      int status = 0;
      waitpid(child_, &status, 0);
    }
  }

  // Starts the child, which gets the slave as its standard input and runs body.
  template <typename Body>
  void start_child(Body body) {
    child_ = fork();
    if (child_ == 0) {
      // A test that reaches a SIGQUIT leaves no core file behind.
      prctl(PR_SET_DUMPABLE, 0);
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      body();
      _exit(4);
    }
    report_.close_write_end();
  }

  // Whether the child sleeps in a read, as /proc/<pid>/syscall tells (its
  // first field is the number of the call the process is blocked in, or
  // "running"); true where that cannot be read.
  bool child_blocked_in_read() const {
    std::ifstream syscall("/proc/" + std::to_string(child_) + "/syscall");
    std::string call;
    if (!(syscall >> call)) return true;
    return call == std::to_string(SYS_read);
  }

  // The terminal as the child left it, or -1 on a timeout. Key reads switch it
  // to non-canonical mode; this waits until the child is waiting for a key:
  // the mode switched and the child inside its read. A signal sent between
  // the two would still be taken at once by the program, but a sanitizer's
  // runtime holds signals back outside the calls it watches, and one held
  // back there may not be handled before the read starts waiting.
  bool wait_until_keys_awaited() {
    const std::int64_t deadline = test::now_ms() + test::kWaitMs;
    termios now{};
    while (test::now_ms() < deadline) {
      if (tcgetattr(pty_.slave, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) == 0 &&
          child_blocked_in_read()) {
        return true;
      }
      test::sleep_ms(1);
    }
    return false;
  }

  bool settings_as_initial() {
    termios now{};
    return tcgetattr(pty_.slave, &now) == 0 && same_settings(now, initial_);
  }

  // Whether anything the terminal echoed arrived on the master.
  std::string echoed(int timeout_ms = 100) {
    std::string bytes;
    while (test::readable_within(pty_.master, timeout_ms)) {
      char chunk[64];
      const ssize_t got = read(pty_.master, chunk, sizeof chunk);
      if (got <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  void expect_key_report(unsigned char expected) {
    KeyReport report{};
    ASSERT_TRUE(test::read_exactly(report_.read_end, &report, sizeof report)) << "no key report";
    EXPECT_EQ(report.read_a_key, 1);
    EXPECT_EQ(report.key, expected);
    EXPECT_EQ(report.settings_restored, 1) << "settings differ after the key";
  }

  int wait_exit_code() {
    int status = 0;
    const bool ended = test::wait_child(child_, status);
    child_ = -1;
    if (!ended || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  Pty pty_;
  Pipe report_;
  termios initial_{};
  pid_t child_ = -1;
};

TEST_F(KeyboardOnTerminal, ReadsEachKeyWithoutEchoAndRestoresTheSettings) {
  start_child([&] { read_keys_and_report(pty_.slave, report_.write_end, 3); });
  ASSERT_TRUE(wait_until_keys_awaited());
  ASSERT_TRUE(test::write_exactly(pty_.master, "q"));
  expect_key_report('q');
  // Two keys typed at once: the second one is kept for the next read.
  ASSERT_TRUE(wait_until_keys_awaited());
  ASSERT_TRUE(test::write_exactly(pty_.master, "xY"));
  expect_key_report('x');
  expect_key_report('Y');
  EXPECT_EQ(wait_exit_code(), 0) << "the signal dispositions were not put back";
  EXPECT_EQ(echoed(), "");
  EXPECT_TRUE(settings_as_initial());
}

struct EndingSignal {
  const char* name;
  int signal_number;
  const char* typed;  // the control key that sends it, or null to send it with kill
};

void PrintTo(const EndingSignal& c, std::ostream* out) {
  *out << c.name;
}

class KeyboardEndedBySignal : public KeyboardOnTerminal,
                              public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(KeyboardEndedBySignal, ProcessEndsByTheSignalWithTheSettingsRestored) {
  const EndingSignal& c = GetParam();
  start_child([&] {
    // The terminal becomes the child's controlling terminal, so that its
    // control keys send their signals to the child.
    setsid();
    ioctl(pty_.slave, TIOCSCTTY, 0);
    // A signal that ends the process is met by the run's termination handlers,
    // which the key read tells about the terminal.
    install_termination_handlers(-1);
    Keyboard keyboard{pty_.slave};
    unsigned char key = 0;
    keyboard_read_key(keyboard, key);
    _exit(5);
  });
  ASSERT_TRUE(wait_until_keys_awaited());
  if (c.typed != nullptr) {
    ASSERT_TRUE(test::write_exactly(pty_.master, c.typed));
  } else {
    kill(child_, c.signal_number);
  }
  int status = 0;
  ASSERT_TRUE(test::wait_child(child_, status));
  child_ = -1;
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), c.signal_number);
  EXPECT_TRUE(settings_as_initial());
}

INSTANTIATE_TEST_SUITE_P(Signals, KeyboardEndedBySignal,
                         ::testing::Values(EndingSignal{"CtrlC", SIGINT, "\x03"},
                                           EndingSignal{"CtrlBackslash", SIGQUIT, "\x1c"},
                                           EndingSignal{"Interrupt", SIGINT, nullptr},
                                           EndingSignal{"Terminate", SIGTERM, nullptr},
                                           EndingSignal{"HangUp", SIGHUP, nullptr},
                                           EndingSignal{"User1", SIGUSR1, nullptr},
                                           EndingSignal{"Alarm", SIGALRM, nullptr},
                                           EndingSignal{"VirtualAlarm", SIGVTALRM, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyboardOnTerminal, IgnoredInterruptStaysIgnored) {
  start_child([&] {
    setsid();
    ioctl(pty_.slave, TIOCSCTTY, 0);
    signal(SIGINT, SIG_IGN);
    Keyboard keyboard{pty_.slave};
    unsigned char key = 0;
    _exit(keyboard_read_key(keyboard, key) == KeyRead::kKey ? key : 6);
  });
  ASSERT_TRUE(wait_until_keys_awaited());
  ASSERT_TRUE(test::write_exactly(pty_.master, "\x03"));
  // Ctrl-C empties the terminal's input; the key typed after it must still come.
  ASSERT_TRUE(test::write_exactly(pty_.master, "n"));
  EXPECT_EQ(wait_exit_code(), 'n');
}

TEST_F(KeyboardOnTerminal, StopRestoresTheSettingsAndContinueWaitsForTheKeyAgain) {
  start_child([&] {
    // A process group of its own within the test's session: the kernel would
    // ignore a stop of a group with no parent in the session (an orphaned one).
    setpgid(0, 0);
    read_keys_and_report(pty_.slave, report_.write_end, 1);
  });
  ASSERT_TRUE(wait_until_keys_awaited());
  kill(child_, SIGTSTP);
  int status = 0;
  ASSERT_TRUE(test::wait_child(child_, status, WUNTRACED));
  ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  EXPECT_TRUE(settings_as_initial()) << "stopped with the terminal in key mode";

  kill(child_, SIGCONT);
  ASSERT_TRUE(wait_until_keys_awaited());
  ASSERT_TRUE(test::write_exactly(pty_.master, "k"));
  expect_key_report('k');
  EXPECT_EQ(wait_exit_code(), 0);
  EXPECT_EQ(echoed(), "");
  EXPECT_TRUE(settings_as_initial());
}

// Where the child's on_resume looks and reports.
struct ResumeWitness {
  int slave;
  int report_fd;
};

// After a stop and a continue, on_resume is called once, with the key still
// awaited without echo, and then the key is read; without a stop it is never
// called.
TEST_F(KeyboardOnTerminal, ContinueAfterAStopCallsOnResumeOnceBeforeTheKey) {
  start_child([&] {
    setpgid(0, 0);
    ResumeWitness witness{pty_.slave, report_.write_end};
    Keyboard keyboard{pty_.slave};
    keyboard.resume_context = &witness;
    // 'R' when called in key mode, 'E' when the terminal echoes again.
    keyboard.on_resume = [](void* context) {
      const auto& seen = *static_cast<const ResumeWitness*>(context);
      termios now{};
      tcgetattr(seen.slave, &now);
      const char mark = (now.c_lflag & (ICANON | ECHO)) == 0 ? 'R' : 'E';
      if (write(seen.report_fd, &mark, 1) != 1) _exit(2);
    };
    for (int i = 0; i < 2; ++i) {
      unsigned char key = 0;
      if (keyboard_read_key(keyboard, key) != KeyRead::kKey) _exit(5);
      if (write(report_.write_end, &key, 1) != 1) _exit(2);
    }
    _exit(0);
  });
  ASSERT_TRUE(wait_until_keys_awaited());
  kill(child_, SIGTSTP);
  int status = 0;
  ASSERT_TRUE(test::wait_child(child_, status, WUNTRACED));
  ASSERT_TRUE(WIFSTOPPED(status)) << "status " << status;
  kill(child_, SIGCONT);
  ASSERT_TRUE(wait_until_keys_awaited());
  ASSERT_TRUE(test::write_exactly(pty_.master, "k"));
  // The terminal may still be in key mode from the first read: only once the
  // first key is reported has that read given the settings back, and the
  // next wait is the second read's.
  char reported[4] = {};
  ASSERT_TRUE(test::read_exactly(report_.read_end, reported, 2));
  ASSERT_TRUE(wait_until_keys_awaited());
  ASSERT_TRUE(test::write_exactly(pty_.master, "m"));
  EXPECT_EQ(wait_exit_code(), 0);
  report_.close_write_end();
  ASSERT_TRUE(test::read_exactly(report_.read_end, reported + 2, 1));
  EXPECT_EQ(std::string(reported, 3), "Rkm");
  EXPECT_EQ(echoed(), "");
  EXPECT_TRUE(settings_as_initial());
}

}  // namespace
}  // namespace ruzuda

#include "platform/termination.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/posix/internal.h"

namespace ruzuda {
namespace {

// The signals whose default action ends the process and that a user or the
// system sends to end a run (SIGPIPE and SIGXFSZ are ignored instead, so that
// a failed write is reported; SIGKILL and SIGSTOP cannot be caught).
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};

// Everything the handler reads is a lock-free atomic, or plain data published
// by one before it is set, so it may run at any moment of the program's own
// thread, whatever the others are doing.
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

struct WatchedOutput {
  std::atomic<bool> taken{false};
  std::atomic<int> fd{-1};  // set only once committed holds this file's size
  std::atomic<std::int64_t> committed{0};
};
WatchedOutput g_outputs[kMaxWatchedOutputs];

// Written only while g_terminal_raw is false.
int g_terminal_fd = -1;
termios g_terminal_saved{};
std::atomic<bool> g_terminal_raw{false};

std::atomic<int> g_console_terminal_fd{-1};

// Whole units only: the file goes back to its size after the last whole unit.
// A write still in progress when the signal came has finished by now (a handled
// signal does not cut a file write short), so nothing is written after this.
// A file is only ever shortened, never grown with zeros.
void cut_back_outputs() {
  for (WatchedOutput& output : g_outputs) {
    const int fd = output.fd.load(std::memory_order_acquire);
    if (fd < 0) continue;
    const std::int64_t committed = output.committed.load(std::memory_order_acquire);
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > committed) {
      if (ftruncate(fd, static_cast<off_t>(committed)) != 0) {
        // Nothing more can be done on the way out.
      }
    }
  }
}

// Returns the terminal given its settings back, or -1.
int restore_terminal() {
  if (!g_terminal_raw.load(std::memory_order_acquire)) return -1;
  tcsetattr(g_terminal_fd, TCSANOW, &g_terminal_saved);
  return g_terminal_fd;
}

// The shell's prompt, or whatever comes next, then starts at the left edge
// rather than behind a question or the progress line: on the console when it
// is a terminal, else on the terminal of the question being asked, which shows
// the question when the console does not.
void put_cursor_on_fresh_line(int question_terminal_fd) {
  int fd = g_console_terminal_fd.load(std::memory_order_acquire);
  if (fd < 0) fd = question_terminal_fd;
  if (fd < 0) return;
  while (write(fd, "\n", 1) < 0 && errno == EINTR) {
  }
}

[[noreturn]] void end_by(int signal_number) {
  // Blocked while its handler runs: unblocked there, the signal raised on this
  // thread ends the process at once by its default action.
  raise_with_default_action(signal_number);
  _exit(128 + signal_number);
}

// Runs once: only the program's own thread takes these signals, the others
// wait while it runs, and it never returns.
void on_ending_signal(int signal_number) {
  cut_back_outputs();
  put_cursor_on_fresh_line(restore_terminal());
  end_by(signal_number);
}

}  // namespace

void install_termination_handlers(int console_fd) {
  if (isatty(console_fd) == 1) g_console_terminal_fd.store(console_fd);
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  // While one runs, the others wait: the process ends before they are taken.
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kEndingSignals) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : kEndingSignals) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

int watch_output(int fd, std::int64_t committed) {
  for (int slot = 0; slot < kMaxWatchedOutputs; ++slot) {
    WatchedOutput& output = g_outputs[slot];
    if (output.taken.exchange(true)) continue;
    output.committed.store(committed, std::memory_order_release);
    output.fd.store(fd, std::memory_order_release);
    return slot;
  }
  return -1;
}

void note_output_committed(int slot, std::int64_t committed) {
  if (slot < 0) return;
  g_outputs[slot].committed.store(committed, std::memory_order_release);
}

void unwatch_output(int slot) {
  if (slot < 0) return;
  g_outputs[slot].fd.store(-1, std::memory_order_release);
  g_outputs[slot].taken.store(false, std::memory_order_release);
}

void raise_with_default_action(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
}

void note_raw_terminal(int fd, const termios& saved) {
  g_terminal_raw.store(false, std::memory_order_release);
  g_terminal_fd = fd;
  g_terminal_saved = saved;
  g_terminal_raw.store(true, std::memory_order_release);
}

void note_terminal_restored() {
  g_terminal_raw.store(false, std::memory_order_release);
}

}  // namespace ruzuda

#include "platform/termination.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/posix/internal.h"
#include "platform/watched_outputs.h"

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

// Written only while g_terminal_raw is false.
int g_terminal_fd = -1;
termios g_terminal_saved{};
std::atomic<bool> g_terminal_raw{false};

std::atomic<int> g_console_terminal_fd{-1};

sigset_t g_mask_before_hold;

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
  // A write still in progress when the signal came has finished by now (a
  // handled signal does not cut a file write short), so nothing is written
  // after this.
  give_back_watched_outputs();
  put_cursor_on_fresh_line(restore_terminal());
  end_by(signal_number);
}

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kEndingSignals) sigaddset(&set, signal_number);
  return set;
}

}  // namespace

void install_termination_handlers(int console_fd) {
  if (isatty(console_fd) == 1) g_console_terminal_fd.store(console_fd);
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  // While one runs, the others wait: the process ends before they are taken.
  action.sa_mask = ending_signals();
  for (const int signal_number : kEndingSignals) {
    struct sigaction previous {};
    sigaction(signal_number, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

// The other threads block every signal, so blocking them here holds them all.
// The mask before is set again after, which keeps blocked what the program was
// started with blocked.
void hold_termination() {
  const sigset_t held = ending_signals();
  pthread_sigmask(SIG_BLOCK, &held, &g_mask_before_hold);
}

void release_termination() {
  pthread_sigmask(SIG_SETMASK, &g_mask_before_hold, nullptr);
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

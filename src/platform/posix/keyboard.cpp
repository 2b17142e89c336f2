#include "platform/keyboard.h"

#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/posix/internal.h"

namespace ruzuda {
namespace {

// What the stop and resume handlers need while a key is awaited on a terminal.
// Written only while those signals are blocked, read only by the handlers.
struct RawModeSession {
  int fd = -1;
  termios saved{};  // the terminal's settings before the read
  termios raw{};    // the same without line editing and echo
  struct sigaction on_stop {};
};
RawModeSession g_session;
// Set by the resume handler, so that the read a stop interrupted calls the
// keyboard's on_resume before it waits again.
volatile sig_atomic_t g_resumed = 0;

// The dispositions in force before a read, put back after it.
struct SavedDispositions {
  struct sigaction stop;
  bool stop_installed;
  struct sigaction resume;
};

// A stop request (Ctrl-Z): the terminal gets its settings back for the shell,
// the process stops as it would have, and when it goes on, the key is awaited
// again without echo.
void on_stop_signal(int) {
  const int saved_errno = errno;
  tcsetattr(g_session.fd, TCSANOW, &g_session.saved);
  raise_with_default_action(SIGTSTP);
  // Here the process goes on again, or it was never stopped: the kernel drops a
  // stop of an orphaned process group. Either way the read is still waiting.
  sigset_t stop_only;
  sigemptyset(&stop_only);
  sigaddset(&stop_only, SIGTSTP);
  pthread_sigmask(SIG_BLOCK, &stop_only, nullptr);
  sigaction(SIGTSTP, &g_session.on_stop, nullptr);
  tcsetattr(g_session.fd, TCSANOW, &g_session.raw);
  errno = saved_errno;
}

// Going on after any stop, also one that no handler saw (SIGSTOP): the shell
// may have changed the settings meanwhile.
void on_resume_signal(int) {
  const int saved_errno = errno;
  tcsetattr(g_session.fd, TCSANOW, &g_session.raw);
  g_resumed = 1;
  errno = saved_errno;
}

// A signal that ends the process is met by the termination handlers, which
// the key read tells about the terminal; these two only stop and resume.
sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  return set;
}

struct sigaction handler_action(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = handled_signals();
  action.sa_flags = 0;  // no SA_RESTART: the read loop retries on its own
  return action;
}

// Installs a handler unless the signal is ignored: a program started with a
// signal ignored (nohup, a background job without job control) keeps it so.
bool install_unless_ignored(int signal_number, const struct sigaction& action,
                            struct sigaction& previous) {
  sigaction(signal_number, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) return false;
  sigaction(signal_number, &action, nullptr);
  return true;
}

void install_handlers(SavedDispositions& saved) {
  g_session.on_stop = handler_action(on_stop_signal);
  saved.stop_installed = install_unless_ignored(SIGTSTP, g_session.on_stop, saved.stop);
  const struct sigaction resume = handler_action(on_resume_signal);
  sigaction(SIGCONT, &resume, &saved.resume);
}

void restore_handlers(const SavedDispositions& saved) {
  if (saved.stop_installed) sigaction(SIGTSTP, &saved.stop, nullptr);
  sigaction(SIGCONT, &saved.resume, nullptr);
}

// Reads one byte, waiting again after an interruption by a signal; after a
// resume the keyboard's on_resume comes first. Only one byte is taken, so
// whatever follows stays for the next reader.
KeyRead read_one_byte(Keyboard& keyboard, unsigned char& key) {
  for (;;) {
    const ssize_t got = read(keyboard.fd, &key, 1);
    const bool interrupted = got < 0 && errno == EINTR;
    keyboard.failure = got < 0 && !interrupted ? errno : 0;
    if (got != 1 && !interrupted) return KeyRead::kEndOfInput;
    // Normally the resume interrupts the read; a runtime that holds signals
    // back (a sanitizer's) may run the handler only once a key has come.
    if (g_resumed != 0) {
      g_resumed = 0;
      if (keyboard.on_resume != nullptr) keyboard.on_resume(keyboard.resume_context);
    }
    if (got == 1) return KeyRead::kKey;
  }
}

KeyRead read_terminal_key(Keyboard& keyboard, const termios& saved, unsigned char& key) {
  const int fd = keyboard.fd;
  termios raw = saved;
  // ISIG stays set, so that Ctrl-C and Ctrl-Z keep working during the question.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  // The handled signals are held back while the settings and the handlers
  // change together, so that no handler ever sees one without the other.
  const sigset_t handled = handled_signals();
  sigset_t previous_mask;
  pthread_sigmask(SIG_BLOCK, &handled, &previous_mask);
  g_session.fd = fd;
  g_session.saved = saved;
  g_session.raw = raw;
  g_resumed = 0;
  SavedDispositions dispositions{};
  install_handlers(dispositions);
  // Told before the switch, so that a signal at any moment from here on finds
  // the settings to put back.
  note_raw_terminal(fd, saved);
  tcsetattr(fd, TCSANOW, &raw);
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);

  const KeyRead result = read_one_byte(keyboard, key);

  pthread_sigmask(SIG_BLOCK, &handled, nullptr);
  // TCSANOW rather than TCSAFLUSH: keys typed ahead belong to the next read.
  tcsetattr(fd, TCSANOW, &saved);
  note_terminal_restored();
  restore_handlers(dispositions);
  pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  return result;
}

}  // namespace

KeyRead keyboard_read_key(Keyboard& keyboard, unsigned char& key) {
  termios saved{};
  if (isatty(keyboard.fd) == 1 && tcgetattr(keyboard.fd, &saved) == 0) {
    return read_terminal_key(keyboard, saved, key);
  }
  return read_one_byte(keyboard, key);
}

}  // namespace ruzuda

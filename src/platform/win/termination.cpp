#include "platform/termination.h"

#include <windows.h>
// tlhelp32.h needs the types of windows.h.
#include <tlhelp32.h>

#include <atomic>
#include <cstdint>

#include "platform/watched_outputs.h"
#include "platform/win/internal.h"

namespace ruzuda {
namespace {

// Ctrl-C, Ctrl-Break, the closing of the console window, the end of the
// session: each ends the process, so the console control handler puts things
// right first. It runs on a thread of its own while the others go on, so it
// stops every other thread of the process before it gives the outputs back: a
// write in progress has then ended, and no write follows the undoing.
static_assert(std::atomic<std::intptr_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// Where the program's own thread is: running, inside the held section (see
// hold_termination), or stopped by a handler that ends the process.
enum Phase : int { kRunning, kHeld, kEnding };
std::atomic<int> g_phase{kRunning};
// Set while no section is held; a handler that finds one held waits for it.
HANDLE g_not_held = nullptr;

std::atomic<std::intptr_t> g_console_screen{0};
// The console's screen when standard output is not it: the question of a run
// whose texts go to a file is asked there.
std::atomic<std::intptr_t> g_question_screen{0};

// The console input a key read holds without echo, and its mode before.
// g_raw_saved_mode is written only while g_raw_input is 0.
std::atomic<std::intptr_t> g_raw_input{0};
DWORD g_raw_saved_mode = 0;

// Suspends every thread of the process but this one. GetThreadContext returns
// only once a thread has really stopped, also one that was inside a write.
void stop_other_threads() {
  const HANDLE threads = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (threads == INVALID_HANDLE_VALUE) return;
  const DWORD process = GetCurrentProcessId();
  const DWORD self = GetCurrentThreadId();
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(threads, &entry); more; more = Thread32Next(threads, &entry)) {
    if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self) continue;
    const HANDLE thread =
        OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    if (SuspendThread(thread) != static_cast<DWORD>(-1)) {
      CONTEXT context{};
      context.ContextFlags = CONTEXT_CONTROL;
      GetThreadContext(thread, &context);
    }
    CloseHandle(thread);
  }
  CloseHandle(threads);
}

// Gives the console input of a key read its mode back. Returns whether one was
// held.
bool restore_console_input() {
  const auto input = reinterpret_cast<HANDLE>(g_raw_input.load(std::memory_order_acquire));
  if (input == nullptr) return false;
  SetConsoleMode(input, g_raw_saved_mode);
  return true;
}

// The prompt that comes next starts at the left edge rather than behind a
// question or the progress line: on the console when it is standard output,
// else on the console's screen that shows the question being asked.
void put_cursor_on_fresh_line(bool question_asked) {
  auto screen = reinterpret_cast<HANDLE>(g_console_screen.load(std::memory_order_acquire));
  if (screen == nullptr && question_asked) {
    screen = reinterpret_cast<HANDLE>(g_question_screen.load(std::memory_order_acquire));
  }
  if (screen == nullptr) return;
  DWORD written = 0;
  WriteConsoleW(screen, L"\n", 1, &written, nullptr);
}

// The other threads are stopped before the console input gets its mode back,
// so that a key read cannot switch it again afterwards. The process then ends
// with the status the system's own handler would give it, but without the C
// runtime's exit work, which could wait for ever on a lock that a stopped
// thread holds; for that reason too, nothing here allocates or opens.
BOOL WINAPI on_console_control(DWORD) {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) {
    // A later event (the console closed after Ctrl-C) ends the process as soon
    // as its handler returns: it waits while the first gives the outputs back,
    // and that one ends the process.
    for (;;) Sleep(INFINITE);
  }
  for (int expected = kRunning; !g_phase.compare_exchange_strong(expected, kEnding);
       expected = kRunning) {
    WaitForSingleObject(g_not_held, INFINITE);
  }
  stop_other_threads();
  give_back_watched_outputs();
  put_cursor_on_fresh_line(restore_console_input());
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

}  // namespace

void install_termination_handlers(int console_fd) {
  const HANDLE screen = handle_of(console_fd);
  DWORD mode = 0;
  if (screen != nullptr && screen != INVALID_HANDLE_VALUE && GetConsoleMode(screen, &mode)) {
    g_console_screen.store(reinterpret_cast<std::intptr_t>(screen), std::memory_order_release);
  } else {
    // Opened now, while it may be: the handler must not open anything. There
    // is none when the program has no console at all. Writing is all it is
    // for, and sharing both ways keeps the question's own opening of the
    // screen possible.
    const HANDLE question =
        CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    if (question != INVALID_HANDLE_VALUE) {
      g_question_screen.store(reinterpret_cast<std::intptr_t>(question), std::memory_order_release);
    }
  }
  g_not_held = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  SetConsoleCtrlHandler(on_console_control, TRUE);
}

void hold_termination() {
  ResetEvent(g_not_held);
  int expected = kRunning;
  // A handler already ending the process stops this thread at any moment.
  if (!g_phase.compare_exchange_strong(expected, kHeld)) {
    for (;;) Sleep(INFINITE);
  }
}

void release_termination() {
  g_phase.store(kRunning);
  SetEvent(g_not_held);
}

void note_raw_console(HANDLE input, DWORD saved_mode) {
  g_raw_input.store(0, std::memory_order_release);
  g_raw_saved_mode = saved_mode;
  g_raw_input.store(reinterpret_cast<std::intptr_t>(input), std::memory_order_release);
}

void note_console_restored() {
  g_raw_input.store(0, std::memory_order_release);
}

}  // namespace ruzuda

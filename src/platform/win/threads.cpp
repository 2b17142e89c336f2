/*
 * Starts and joins threads through the system's calls, and counts the processors the process may
 * use. A new thread receives its body and argument in a heap block, which it copies and frees
 * before the body runs. A join waits only after a successful start, and clears the flag so that a
 * second join does nothing.
 */
#include "platform/threads.h"

#include <windows.h>

#include <bit>
#include <cstdint>
#include <new>

namespace ruzuda {
namespace {

struct Start {
  void (*body)(void*);
  void* argument;
};

DWORD WINAPI run_body(LPVOID start) {
  const Start what = *static_cast<Start*>(start);
  delete static_cast<Start*>(start);
  what.body(what.argument);
  return 0;
}

}  // namespace

int usable_processor_count() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    // Each set bit is one processor: a mask of 0x0B gives 3.
    return std::popcount(static_cast<std::uint64_t>(process_mask));
  }
  return 1;
}

// Console control events are handled on a thread of the system's own, so
// there is no signal to keep away from the new thread.
bool thread_start(Thread& thread, void (*body)(void*), void* argument) {
  thread.started = false;
  auto* start = new (std::nothrow) Start{body, argument};
  if (start == nullptr) return false;
  HANDLE handle = CreateThread(nullptr, kThreadStackSize, run_body, start,
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == nullptr) {
    // No thread came into being to free the block, so it is still owned here.
    delete start;
    return false;
  }
  thread.native = reinterpret_cast<std::uintptr_t>(handle);
  thread.started = true;
  return true;
}

void thread_join(Thread& thread) {
  if (!thread.started) return;
  HANDLE handle = reinterpret_cast<HANDLE>(thread.native);
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
  thread.started = false;
}

}  // namespace ruzuda

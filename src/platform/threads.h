#pragma once

#include <cstddef>
#include <cstdint>

namespace ruzuda {

// The processors this process may run on, at least 1.
int usable_processor_count();

struct Thread {
  std::uintptr_t native = 0;
  bool started = false;
};

// The stack of a started thread: ample for converting records, and small, so
// that the threads add little to the address space.
inline constexpr std::size_t kThreadStackSize = std::size_t{512} << 10;

// Runs body(argument) on a new thread, which blocks every signal (see
// termination.h for what rests on that). False when no thread could be
// started.
bool thread_start(Thread& thread, void (*body)(void*), void* argument);

// Waits for a started thread to end; does nothing for one that never started.
void thread_join(Thread& thread);

}  // namespace ruzuda

/*
 * Counts the processors open to this process, and starts and joins threads over pthreads.
 * thread_start passes body and argument to run_body in a heap-allocated Start and keeps the
 * pthread_t in Thread for thread_join. Signals are blocked around the creation, so the new thread
 * begins with them blocked.
 */
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <new>

namespace ruzuda {
namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t));

struct Start {
  void (*body)(void*);
  void* argument;
};

// Owns start: it is copied and freed first, so a body that never returns leaks nothing.
void* run_body(void* start) {
  const Start what = *static_cast<Start*>(start);
  delete static_cast<Start*>(start);
  what.body(what.argument);
  return nullptr;
}

}  // namespace

int usable_processor_count() {
#ifdef CPU_COUNT
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
#endif
  // Also reached when the machine has more processors than cpu_set_t can hold, which makes
  // sched_getaffinity fail.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

bool thread_start(Thread& thread, void (*body)(void*), void* argument) {
  thread.started = false;
  auto* start = new (std::nothrow) Start{body, argument};
  if (start == nullptr) return false;
  // The new thread inherits the mask in force while it is created.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  const bool blocked = pthread_sigmask(SIG_BLOCK, &all, &previous) == 0;
  pthread_attr_t attributes;
  const bool have_attributes = pthread_attr_init(&attributes) == 0;
  if (have_attributes) pthread_attr_setstacksize(&attributes, kThreadStackSize);
  pthread_t native{};
  const bool started =
      pthread_create(&native, have_attributes ? &attributes : nullptr, run_body, start) == 0;
  if (have_attributes) pthread_attr_destroy(&attributes);
  if (blocked) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!started) {
    // run_body never ran, so start still belongs to this thread.
    delete start;
    return false;
  }
  thread.native = static_cast<std::uintptr_t>(native);
  thread.started = true;
  return true;
}

void thread_join(Thread& thread) {
  if (!thread.started) return;
  pthread_join(static_cast<pthread_t>(thread.native), nullptr);
  // Makes a second call harmless: joining a pthread twice is undefined.
  thread.started = false;
}

}  // namespace ruzuda

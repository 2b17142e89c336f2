#include "platform/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

namespace ruzuda {
namespace {

// The signals that end a run, whose handler must only ever run on the
// program's own thread, and the stop and resume of a key read.
constexpr int kSignalsForTheOwnThread[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1,
                                           SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
                                           SIGTSTP, SIGCONT, SIGPIPE, SIGXFSZ};

void note_mask(void* argument) {
  pthread_sigmask(SIG_BLOCK, nullptr, static_cast<sigset_t*>(argument));
}

bool blocks_all(const sigset_t& mask) {
  for (const int signal_number : kSignalsForTheOwnThread) {
    if (sigismember(&mask, signal_number) != 1) return false;
  }
  return true;
}

TEST(Threads, AStartedThreadBlocksEverySignalAndTheStarterKeepsItsMask) {
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &before), 0);
  ASSERT_FALSE(blocks_all(before));
  sigset_t seen;
  sigemptyset(&seen);
  Thread thread;
  ASSERT_TRUE(thread_start(thread, note_mask, &seen));
  thread_join(thread);
  EXPECT_TRUE(blocks_all(seen));
  sigset_t after;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &after), 0);
  for (const int signal_number : kSignalsForTheOwnThread) {
    EXPECT_EQ(sigismember(&after, signal_number), sigismember(&before, signal_number))
        << "signal " << signal_number;
  }
}

}  // namespace
}  // namespace ruzuda

#include "platform/termination.h"

#include <atomic>

namespace ruzuda {
namespace {

// Ctrl-C, Ctrl-Break and the closing of the console window are not met here
// yet: the watched sizes are kept, so that a console control handler can cut
// the outputs back, but none is installed.
struct WatchedOutput {
  std::atomic<bool> taken{false};
  std::atomic<int> fd{-1};
  std::atomic<std::int64_t> committed{0};
};
WatchedOutput g_outputs[kMaxWatchedOutputs];

}  // namespace

void install_termination_handlers(int) {}

int watch_output(int fd, std::int64_t committed) {
  for (int slot = 0; slot < kMaxWatchedOutputs; ++slot) {
    WatchedOutput& output = g_outputs[slot];
    if (output.taken.exchange(true)) continue;
    output.committed.store(committed);
    output.fd.store(fd);
    return slot;
  }
  return -1;
}

void note_output_committed(int slot, std::int64_t committed) {
  if (slot >= 0) g_outputs[slot].committed.store(committed);
}

void unwatch_output(int slot) {
  if (slot < 0) return;
  g_outputs[slot].fd.store(-1);
  g_outputs[slot].taken.store(false);
}

}  // namespace ruzuda

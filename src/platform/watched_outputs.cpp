#include "platform/watched_outputs.h"

#include <atomic>

#include "platform/file_system.h"
#include "text/end_of_file_mark.h"

namespace ruzuda {
namespace {

// Everything a handler reads is a lock-free atomic, or plain data published
// by one before it is set, so it may run at any moment of the run.
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

enum SlotState : int { kFree, kFilling, kWatching };

struct WatchedOutput {
  std::atomic<int> state{kFree};
  OutputUndo undo;  // written only while kFilling
  std::atomic<bool> touched{false};
};
WatchedOutput g_outputs[kMaxWatchedOutputs];

// What a copy is read back through: static, since a handler may not allocate.
// Only one give-back runs at a time: a handler that comes during one in the
// run's own code takes over, and that one never goes on.
constexpr std::size_t kRestoreBufferSize = 64 * 1024;
char g_restore_buffer[kRestoreBufferSize];

// Puts the copy's bytes back, from the first, and cuts the output to their
// length.
bool restore_from_copy(const OutputUndo& undo) {
  bool ok = file_system::truncate_handle(undo.output, 0);
  std::int64_t offset = 0;
  for (;;) {
    const std::ptrdiff_t got =
        file_system::read_at(undo.made.handle, g_restore_buffer, kRestoreBufferSize, offset);
    if (got <= 0) {
      ok = ok && got == 0;
      break;
    }
    if (!file_system::write_at(undo.output, g_restore_buffer, static_cast<std::size_t>(got),
                               offset)) {
      ok = false;
      break;
    }
    offset += got;
  }
  // A copy that could not be put back whole stays, for the person to take it.
  if (ok) ok = file_system::remove_made_file(undo.made);
  return ok;
}

// Each kind can be undone twice over with the same result: a handler that
// comes while the run's own code gives an output back does it all again.
bool undo_output(const WatchedOutput& output) {
  const OutputUndo& undo = output.undo;
  switch (undo.kind) {
    case OutputUndo::Kind::kCutBack: {
      if (!output.touched.load(std::memory_order_acquire)) return true;
      bool ok = file_system::truncate_handle(undo.output, undo.size);
      if (undo.mark) ok = file_system::write_at(undo.output, &kEndOfFileMark, 1, undo.size) && ok;
      return ok;
    }
    case OutputUndo::Kind::kRemove:
      return file_system::remove_made_file(undo.made);
    case OutputUndo::Kind::kRestore:
      break;
  }
  return restore_from_copy(undo);
}

}  // namespace

int watch_output(const OutputUndo& undo) {
  for (int slot = 0; slot < kMaxWatchedOutputs; ++slot) {
    WatchedOutput& output = g_outputs[slot];
    int expected = kFree;
    if (!output.state.compare_exchange_strong(expected, kFilling)) continue;
    output.undo = undo;
    output.touched.store(false, std::memory_order_release);
    output.state.store(kWatching, std::memory_order_release);
    return slot;
  }
  return -1;
}

void note_output_touched(int slot) {
  if (slot >= 0) g_outputs[slot].touched.store(true, std::memory_order_release);
}

bool give_back_output(int slot) {
  if (slot < 0) return true;
  // Still watched while it is undone: a signal meanwhile finishes the work.
  const bool ok = undo_output(g_outputs[slot]);
  unwatch_output(slot);
  return ok;
}

void unwatch_output(int slot) {
  if (slot >= 0) g_outputs[slot].state.store(kFree, std::memory_order_release);
}

void give_back_watched_outputs() {
  for (WatchedOutput& output : g_outputs) {
    if (output.state.load(std::memory_order_acquire) == kWatching) undo_output(output);
  }
}

}  // namespace ruzuda

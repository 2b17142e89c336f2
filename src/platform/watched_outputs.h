#pragma once

#include <cstdint>

#include "platform/made_file.h"

// The outputs that a run gives back as they were unless it keeps them. A
// failure gives its output back through give_back_output; the termination
// handler of each system gives back every output still watched when a signal
// or a console event ends the run. The table and the undoing are the same on
// every system; each system's file_system supplies the calls.
namespace ruzuda {

// How an output is given back.
struct OutputUndo {
  enum class Kind : std::uint8_t {
    kCutBack,  // written in place: cut back to its size, a final 0x1A put back
    kRemove,   // written into a new file beside it: that file is removed
    kRestore,  // written in place after a copy was made: the copy's bytes put back
  };
  Kind kind = Kind::kCutBack;
  SystemHandle output = kNoSystemHandle;  // kCutBack, kRestore: the file
  std::int64_t size = 0;  // kCutBack: its size before the run, a final mark left out
  bool mark = false;      // kCutBack: a final 0x1A stood at size
  MadeFile made;          // kRemove: the new file; kRestore: the copy
};

// At most this many outputs are watched at a time; a run has one.
inline constexpr int kMaxWatchedOutputs = 4;

// Returns the slot that now watches the output, or -1 when every slot is taken.
int watch_output(const OutputUndo& undo);

// The first byte of the run is about to change a kCutBack output: until then
// giving it back leaves it alone.
void note_output_touched(int slot);

// Gives the output of slot back as it was and stops watching it. False when a
// call that gives it back failed. Does nothing for slot -1.
bool give_back_output(int slot);

// Stops watching the output of slot, which then stays as the run left it. Does
// nothing for slot -1. The handles of the undo stay open: their owner closes
// them.
void unwatch_output(int slot);

// Gives back every output still watched. Safe in a signal handler, and on the
// console control thread with every other thread stopped.
void give_back_watched_outputs();

}  // namespace ruzuda

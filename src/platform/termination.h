#pragma once

#include <cstdint>

namespace ruzuda {

// What a signal that ends the run leaves behind: output files that end with a
// whole record or line, the terminal as it was, and the parent told which
// signal it was. SIGKILL, a crash of the system and a power loss cannot be met.

// Installs, for the rest of the process, one handler for each signal whose
// default action ends the process, except those the process was started with
// ignored (nohup, a background job without job control). The handler cuts each
// watched output back to its last whole unit, gives a terminal that a key read
// holds without echo its settings back, moves the cursor to a fresh line when
// console_fd is a terminal, and then ends the process by the same signal.
// The handler runs on the program's own thread and on no other: every other
// thread is started by thread_start, which blocks every signal for it. So the
// handler runs once, never beside another of its kind; call this once, before
// any other thread starts.
void install_termination_handlers(int console_fd);

// The output files the handler cuts back, each with its size after the last
// whole unit that reached it; at most kMaxWatchedOutputs at a time.
inline constexpr int kMaxWatchedOutputs = 4;

// Returns the slot that watches fd, or -1 when every slot is taken (the file is
// then not cut back).
int watch_output(int fd, std::int64_t committed);

// The file of slot now ends after a whole unit at committed bytes. Does nothing
// for slot -1.
void note_output_committed(int slot, std::int64_t committed);

// Before the file is closed. Does nothing for slot -1.
void unwatch_output(int slot);

}  // namespace ruzuda

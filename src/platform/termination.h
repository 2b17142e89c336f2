#pragma once

namespace ruzuda {

// What a signal that ends the run leaves behind: every output given back as it
// was before the run (see watched_outputs.h), the terminal as it was, and the
// parent told which signal it was. SIGKILL, a crash of the system and a power
// loss cannot be met.

// Installs, for the rest of the process, one handler for each signal whose
// default action ends the process, except those the process was started with
// ignored (nohup, a background job without job control). The handler gives
// back each watched output, gives a terminal that a key read holds without
// echo its settings back, moves the cursor to a fresh line when console_fd is
// a terminal, and then ends the process by the same signal. The handler runs
// on the program's own thread and on no other: every other thread is started
// by thread_start, which blocks every signal for it. So the handler runs once,
// never beside another of its kind; call this once, before any other thread
// starts.
void install_termination_handlers(int console_fd);

// From hold_termination until release_termination, on the program's own
// thread, a signal or console event that ends the run waits: the output is
// made the run's and the success line shown in between, so that a run that
// has kept its output ends with its success line, and one that was ended has
// given its output back. What waits then ends the run as it would have.
void hold_termination();
void release_termination();

}  // namespace ruzuda

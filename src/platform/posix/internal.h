#pragma once

#include <termios.h>

// What the POSIX facilities share among themselves and show no one else.
namespace ruzuda {

// A key read tells the termination handler about the terminal it switches to
// non-canonical mode without echo: from note_raw_terminal until
// note_terminal_restored, a signal that ends the process first gives fd its
// settings saved back.
void note_raw_terminal(int fd, const termios& saved);
void note_terminal_restored();

// Puts signal_number back to its default action, unblocks it on this thread
// (the program's own, see termination.h) and raises it: a signal that ends the
// process ends it at once, a stop stops it, and the call returns when it goes
// on. Safe inside a signal handler.
void raise_with_default_action(int signal_number);

}  // namespace ruzuda

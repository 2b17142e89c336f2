#pragma once

#include <termios.h>

namespace ruzuda {

// A key read tells the termination handler about the terminal it switches to
// non-canonical mode without echo: from note_raw_terminal until
// note_terminal_restored, a signal that ends the process first gives fd its
// settings saved back.
void note_raw_terminal(int fd, const termios& saved);
void note_terminal_restored();

}  // namespace ruzuda

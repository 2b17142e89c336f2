#pragma once

#include <windows.h>

namespace ruzuda {

// A key read tells the termination handler about the console input it holds
// without line input and echo: from note_raw_console until
// note_console_restored, Ctrl-C, Ctrl-Break or the closing of the window
// first gives input its saved mode back and puts the cursor on a fresh line
// of the console. The handler alone restores the mode on the way out, so that
// no moment between the two calls and the mode changes they enclose can leave
// the console without echo.
void note_raw_console(HANDLE input, DWORD saved_mode);
void note_console_restored();

}  // namespace ruzuda

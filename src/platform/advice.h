#pragma once

#include <string>

#include "text/words.h"

namespace ruzuda {

// Advice that fits the system the program runs on: what it has at hand to do
// what a note asks of the person, and where its manual is.

// The last words of --help, which say where the rest is told: the manual page
// (man ruzuda), or on Windows the manual that comes beside the program.
Words help_closing_words();

// A command of the system's own that writes copy_name, the Shift_JIS text of
// the UTF-8 file name (which begins with a byte-order mark when
// byte_order_mark says so), for a person to paste at the system's prompt:
// iconv at a POSIX shell, PowerShell on Windows, the names quoted as the
// command's shell reads them.
std::string shift_jis_copy_command(const std::string& name, const std::string& copy_name,
                                   bool byte_order_mark);

// Whether the system's own text editor saves a file in Shift_JIS as its plain
// choice: Notepad's "ANSI" on a Windows whose ANSI code page is 932.
bool notepad_saves_shift_jis();

}  // namespace ruzuda

#pragma once

#include <cstdint>
#include <string>

#include "text/words.h"

namespace ruzuda {

// Advice that fits the system the program runs on: what it has at hand to do
// what a note asks of the person, and where its manual is.

// The last words of --help, which say where the rest is told: the manual page
// (man ruzuda), or on Windows the manual that comes beside the program.
Words help_closing_words();

// The character set of a text file that should have been Shift_JIS.
enum class TextSet : std::uint8_t {
  kUtf8,
  kUtf8WithByteOrderMark,
  kUtf16,  // with its byte-order mark, in either byte order
};

// A command of the system's own that writes copy_name, the Shift_JIS text of
// the file name in the character set given, for a person to paste at the
// system's prompt: iconv at a POSIX shell, PowerShell on Windows, the names
// quoted as the command's shell reads them.
std::string shift_jis_copy_command(const std::string& name, const std::string& copy_name,
                                   TextSet set);

// A command of the system's own, as above, that writes copy_name, the bytes
// of the file name with each CR that no LF follows turned into CR LF: perl at
// a POSIX shell, PowerShell on Windows.
std::string crlf_copy_command(const std::string& name, const std::string& copy_name);

// Whether the system's own text editor saves a file in Shift_JIS as its plain
// choice: Notepad's "ANSI" on a Windows whose ANSI code page is 932.
bool notepad_saves_shift_jis();

}  // namespace ruzuda

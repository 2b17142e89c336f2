#pragma once

#include <termios.h>

#include <cstddef>
#include <string>
#include <string_view>

// What the POSIX facilities share among themselves and show no one else.
namespace ruzuda {

// A key read tells the termination handler about the terminal it switches to
// non-canonical mode without echo: from note_raw_terminal until
// note_terminal_restored, a signal that ends the process first gives fd its
// settings saved back.
void note_raw_terminal(int fd, const termios& saved);
void note_terminal_restored();

// Writes size bytes to fd, going on after a short or an interrupted write, and
// waiting until fd can take more where it says it cannot yet: a pipe that its
// reader (a log collector, say) made non-blocking, which the program shares.
// Returns 0 once every byte is written, else the errno of the write that
// failed.
int write_every_byte(int fd, const char* data, std::size_t size);

// The character set in which a person reads the program's texts, as iconv
// names it: the one the environment's LC_CTYPE names; UTF-8 for the plain C
// locale's ASCII or where the locale is unknown, as nearly every terminal of
// today is; "CP932" for Shift_JIS under any of its names, the texts' own set.
std::string person_character_set();

inline constexpr const char* kShiftJisCharacterSet = "CP932";
inline constexpr const char* kUtf8CharacterSet = "UTF-8";

// UTF-8 text in character_set: each character that the set lacks, and each
// byte that begins no UTF-8 character, as one "?". False, with converted
// empty, when the system has no converter to that set.
bool convert_from_utf8(std::string_view text, const char* character_set, std::string& converted);

// text, in character_set, as UTF-8; false, with converted empty, when any of
// it is no character of that set or the system has no converter from it.
bool convert_to_utf8(std::string_view text, const char* character_set, std::string& converted);

// Puts signal_number back to its default action, unblocks it on this thread
// (the program's own, see termination.h) and raises it: a signal that ends the
// process ends it at once, a stop stops it, and the call returns when it goes
// on. Safe inside a signal handler.
void raise_with_default_action(int signal_number);

}  // namespace ruzuda

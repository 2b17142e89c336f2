#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#ifdef _WIN32
#include "platform/win/console_system.h"
#else
#include "platform/posix/console_system.h"
#endif

namespace ruzuda {

// Standard output for the program's texts, which are Shift_JIS bytes.
// To a file or a pipe the bytes go out unchanged. On a terminal whose character
// set is not Shift_JIS they are converted to that set (UTF-8 in the plain C
// locale), a character it cannot show becoming "?". Prints are collected and
// handed on at least every 20 ms, before every key read and at the end of the
// run, so a redraw per record costs no system call per record. Once the reader
// of a pipe has gone away, the rest of the output is dropped.
// On a Windows console the texts are shown through the console's UTF-16 calls,
// so they read right whatever its code page.
// The buffering is the same on every system (console.cpp); what each system
// does under it is in platform/console_system.h, and what it keeps for that in
// system, a ConsoleSystem of its own (posix/console_system.h,
// win/console_system.h).
struct Console {
  int fd = 1;
  bool terminal = false;  // fd is a terminal (a Windows console)
  bool owns_fd = false;   // fd was opened for this console and is closed with it
  std::string pending;    // bytes not yet handed to fd
  std::int64_t last_flush_ns = 0;
  char last_byte = '\n';          // the last byte printed; a line feed before the first print
  bool redraw_on_screen = false;  // the last print was a redraw, and it showed shown_redraw
  std::string shown_redraw;
  bool held = false;       // prints wait for the next console_flush
  bool discarded = false;  // nothing more is written: no one reads it, or it must not be
  ConsoleSystem system;
};

// The terminal sequences of the progress line: they save the cursor's place and
// bring it back there, so that each percentage is drawn over the last. A
// console that does not follow them itself (Windows) acts on them as such.
inline constexpr std::string_view kSaveCursor = "\x1b[s";
inline constexpr std::string_view kRestoreCursor = "\x1b[u";

// Looks at fd and the locale (LC_CTYPE from the environment) to choose between
// the raw bytes and conversion.
void console_open(Console& console, int fd = 1);

// Opens console on the terminal that keys are read from (input_fd), when
// output_fd does not show that terminal: a question asked there is then shown
// there too. False, with console left as it was, when the input is no
// terminal, the output already goes to it, or it cannot be opened.
bool console_open_key_terminal(Console& console, int input_fd = 0, int output_fd = 1);

// For texts that only a person reads (the help): to a file or a pipe too they
// go in the character set the person's terminal has, as on a terminal: the
// locale's set (POSIX), the console's code page, else the system's, with CR LF
// line ends (Windows). A terminal is left as it is. Call before the first
// print.
void console_convert_for_person(Console& console);

void console_print(Console& console, std::string_view sjis_bytes);

// Prints words of the catalogue (UTF-8) as the texts are printed, by way of
// code page 932, in which a character that it lacks becomes "?".
void console_print_words(Console& console, std::string_view utf8);

// Prints a text drawn over the previous one in place. On a terminal a redraw
// that would show what the screen already shows is skipped; a file or a pipe
// gets every one.
void console_redraw(Console& console, std::string_view sjis_bytes);

// As times calls of console_redraw with the same text, in one call: on a
// terminal the first may show it and the rest are skipped; a file or a pipe
// gets it times times over.
void console_redraw_repeated(Console& console, std::string_view sjis_bytes, std::size_t times);

// On a terminal, a line feed when the last byte printed was not one, so that
// the shell's prompt starts at the beginning of a line. Elsewhere nothing.
void console_end_line(Console& console);

// Hands everything printed so far to the file descriptor, and ends a hold.
void console_flush(Console& console);

// Until the next console_flush, prints are only collected, however many bytes
// they come to, so that nothing reaches the descriptor before the program knows
// where it leads. A console on
// a character device (a terminal) is not held.
void console_hold(Console& console);

// Drops what is pending and everything printed from now on.
void console_discard(Console& console);

void console_close(Console& console);

}  // namespace ruzuda

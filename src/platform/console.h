#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ruzuda {

// Standard output for the program's texts, which are Shift_JIS bytes.
// To a file or a pipe the bytes go out unchanged. On a terminal whose character
// set is not Shift_JIS they are converted to that set (UTF-8 in the plain C
// locale), a character it cannot show becoming "?". Prints are collected and
// handed on at least every 20 ms, before every key read and at the end of the
// run, so a redraw per record costs no system call per record.
// On a Windows console the texts are shown through the console's UTF-16 calls,
// so they read right whatever its code page; converter then holds the
// console's handle.
struct Console {
  int fd = 1;
  void* converter = nullptr;  // iconv descriptor, on a terminal whose set is not CP932
  std::string pending;        // bytes not yet handed to fd
  std::int64_t last_flush_ns = 0;
};

// Looks at fd and the locale (LC_CTYPE from the environment) to choose between
// the raw bytes and conversion.
void console_open(Console& console, int fd = 1);

void console_print(Console& console, std::string_view sjis_bytes);

// Hands everything printed so far to the file descriptor.
void console_flush(Console& console);

void console_close(Console& console);

}  // namespace ruzuda

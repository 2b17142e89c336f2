#include "platform/console.h"

#include <cstddef>
#include <string>

#include "platform/console_system.h"
#include "platform/win/internal.h"

namespace ruzuda {
namespace {

// Writes every byte, going on after a short write. Any failure (a full disk)
// drops the rest of this write: the console has no one to report to. A pipe
// whose reader has gone takes nothing ever again, so all later output is
// dropped as well.
void write_all(Console& console, HANDLE handle, const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) {
      const DWORD error = GetLastError();
      // Windows says ERROR_NO_DATA, Wine ERROR_PIPE_NOT_CONNECTED.
      if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
          error == ERROR_PIPE_NOT_CONNECTED) {
        console_discard(console);
      }
      return;
    }
    data += written;
    size -= written;
  }
}

// Shows Shift_JIS text on the console in UTF-16, whatever the console's code
// page. A byte that is no character of code page 932 shows as the console's
// replacement character.
void write_console_text(ConsoleSystem& system, std::string_view sjis_bytes) {
  if (sjis_bytes.empty()) return;
  const int size = static_cast<int>(sjis_bytes.size());
  const int length = MultiByteToWideChar(kShiftJisCodePage, 0, sjis_bytes.data(), size, nullptr, 0);
  if (length <= 0) return;
  system.wide.resize(static_cast<std::size_t>(length));
  MultiByteToWideChar(kShiftJisCodePage, 0, sjis_bytes.data(), size, system.wide.data(), length);
  const HANDLE handle = system.screen;
  const wchar_t* next = system.wide.data();
  DWORD left = static_cast<DWORD>(length);
  while (left > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(handle, next, left, &written, nullptr) || written == 0) return;
    next += written;
    left -= written;
  }
}

// The cursor sequences of the progress line are done with the console's own
// calls, which every console of Windows 10 and later (and Wine's) follows. The
// virtual-terminal processing of newer consoles would act on them as well, but
// where it is a pass-through to a terminal (Wine) the console's idea of the
// cursor runs on past the line's end and it breaks the line there.
void write_console(ConsoleSystem& system, std::string_view sjis_bytes) {
  while (!sjis_bytes.empty()) {
    const std::size_t escape = sjis_bytes.find('\x1b');
    write_console_text(system, sjis_bytes.substr(0, escape));
    if (escape == std::string_view::npos) return;
    sjis_bytes.remove_prefix(escape);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (sjis_bytes.starts_with(kSaveCursor)) {
      if (GetConsoleScreenBufferInfo(system.screen, &info)) {
        system.saved_cursor_x = info.dwCursorPosition.X;
        system.saved_cursor_y = info.dwCursorPosition.Y;
      }
      sjis_bytes.remove_prefix(kSaveCursor.size());
    } else if (sjis_bytes.starts_with(kRestoreCursor)) {
      SetConsoleCursorPosition(system.screen, COORD{system.saved_cursor_x, system.saved_cursor_y});
      sjis_bytes.remove_prefix(kRestoreCursor.size());
    } else {
      write_console_text(system, sjis_bytes.substr(0, 1));
      sjis_bytes.remove_prefix(1);
    }
  }
}

// Writes Shift_JIS text to a file or a pipe for a person: in the code page
// console_convert_for_person chose, a character it lacks becoming the system's
// nearest one ("~" for "～") or "?", and each line feed as CR LF. Text that is
// no valid code page 932 goes out with its bytes as they are. No code page of
// Windows has a line feed byte inside a character, so the bytes can be looked
// at alone.
void write_for_person(Console& console, HANDLE handle, std::string_view sjis_bytes) {
  ConsoleSystem& system = console.system;
  std::string_view text = sjis_bytes;
  if (system.text_code_page != 0 && multibyte_to_wide(kShiftJisCodePage, sjis_bytes, system.wide) &&
      wide_to_multibyte(system.text_code_page, system.wide, system.narrow)) {
    text = system.narrow;
  }
  std::string& lines = system.lines;
  lines.clear();
  for (const char byte : text) {
    if (byte == '\n') lines.push_back('\r');
    lines.push_back(byte);
  }
  write_all(console, handle, lines.data(), lines.size());
}

// A console answers GetConsoleMode; a pipe, a file and the NUL device do not
// (the C runtime's isatty is true for NUL as well).
bool is_console(HANDLE handle, DWORD& mode) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

std::int64_t console_clock_ns() {
  return static_cast<std::int64_t>(GetTickCount64()) * 1'000'000;
}

void console_attach(Console& console) {
  DWORD mode = 0;
  const HANDLE handle = handle_of(console.fd);
  if (!is_console(handle, mode)) return;
  console.system.screen = handle;
  console.terminal = true;
}

// The console's code page, when the process has a console, else the system's
// (ANSI) one; a pipe read by a console program is shown in the first. The
// lines end in CR LF, as standard error's do.
void console_convert_for_person(Console& console) {
  if (console.terminal) return;
  UINT code_page = GetConsoleOutputCP();
  if (code_page == 0) code_page = GetACP();
  if (code_page != kShiftJisCodePage) console.system.text_code_page = code_page;
  console.system.for_person = true;
}

void console_hand_on(Console& console, std::string_view sjis_bytes) {
  const HANDLE handle = handle_of(console.fd);
  ConsoleSystem& system = console.system;
  if (system.screen != nullptr) {
    write_console(system, sjis_bytes);
  } else if (system.for_person) {
    write_for_person(console, handle, sjis_bytes);
  } else {
    write_all(console, handle, sjis_bytes.data(), sjis_bytes.size());
  }
}

std::string console_sjis_from_utf8(std::string_view utf8) {
  std::wstring wide;
  std::string sjis;
  if (!utf8_to_wide(utf8, wide) || !wide_to_multibyte(kShiftJisCodePage, wide, sjis)) {
    return std::string(utf8);
  }
  return sjis;
}

// A console window is never a file of the run.
bool console_may_be_a_file(const Console& console) {
  return !console.terminal;
}

void console_detach(Console& console) {
  if (console.owns_fd) _close(console.fd);
}

bool console_open_key_terminal(Console& console, int input_fd, int output_fd) {
  DWORD mode = 0;
  // Keys from the console while the texts go elsewhere: the console's own
  // screen buffer shows the question. Only one console can be open, and the
  // standard output is none here.
  if (!is_console(handle_of(input_fd), mode) || is_console(handle_of(output_fd), mode)) {
    return false;
  }
  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return false;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(screen), 0);
  if (fd < 0) {
    CloseHandle(screen);
    return false;
  }
  console_open(console, fd);
  console.owns_fd = true;
  return true;
}

}  // namespace ruzuda

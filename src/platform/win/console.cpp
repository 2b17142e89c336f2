#include "platform/console.h"

#include <io.h>
#include <windows.h>

#include <cstddef>
#include <string>

#include "platform/win/text_encoding.h"

namespace ruzuda {
namespace {

// Prints closer together than this reach the screen together.
constexpr std::int64_t kFlushIntervalNs = 20'000'000;
// Pending bytes beyond this go out at once, whatever the clock says.
constexpr std::size_t kPendingLimit = std::size_t{64} * 1024;

// Room for the longest redraw the program makes, so that noting it never allocates.
constexpr std::size_t kRedrawCapacity = 128;

constexpr std::string_view kSaveCursorSequence = "\x1b[s";
constexpr std::string_view kRestoreCursorSequence = "\x1b[u";

// The console's state beyond the shared struct: one console per process.
struct ConsoleWindow {
  COORD saved_cursor{};
  std::wstring wide;  // reused for every flush
};
ConsoleWindow g_window;

std::int64_t monotonic_ns() {
  return static_cast<std::int64_t>(GetTickCount64()) * 1'000'000;
}

HANDLE handle_of(int fd) {
  switch (fd) {
    case 0:
      return GetStdHandle(STD_INPUT_HANDLE);
    case 1:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2:
      return GetStdHandle(STD_ERROR_HANDLE);
    default:
      return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  }
}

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
void write_console_text(HANDLE handle, std::string_view sjis_bytes) {
  if (sjis_bytes.empty()) return;
  const int size = static_cast<int>(sjis_bytes.size());
  const int length = MultiByteToWideChar(kShiftJisCodePage, 0, sjis_bytes.data(), size, nullptr, 0);
  if (length <= 0) return;
  g_window.wide.resize(static_cast<std::size_t>(length));
  MultiByteToWideChar(kShiftJisCodePage, 0, sjis_bytes.data(), size, g_window.wide.data(), length);
  const wchar_t* next = g_window.wide.data();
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
void write_console(HANDLE handle, std::string_view sjis_bytes) {
  while (!sjis_bytes.empty()) {
    const std::size_t escape = sjis_bytes.find('\x1b');
    write_console_text(handle, sjis_bytes.substr(0, escape));
    if (escape == std::string_view::npos) return;
    sjis_bytes.remove_prefix(escape);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (sjis_bytes.starts_with(kSaveCursorSequence)) {
      if (GetConsoleScreenBufferInfo(handle, &info)) g_window.saved_cursor = info.dwCursorPosition;
      sjis_bytes.remove_prefix(kSaveCursorSequence.size());
    } else if (sjis_bytes.starts_with(kRestoreCursorSequence)) {
      SetConsoleCursorPosition(handle, g_window.saved_cursor);
      sjis_bytes.remove_prefix(kRestoreCursorSequence.size());
    } else {
      write_console_text(handle, sjis_bytes.substr(0, 1));
      sjis_bytes.remove_prefix(1);
    }
  }
}

void hand_on(Console& console, std::string_view bytes) {
  const HANDLE handle = handle_of(console.fd);
  if (console.converter != nullptr) {
    write_console(handle, bytes);
  } else {
    write_all(console, handle, bytes.data(), bytes.size());
  }
}

// Adds bytes for the screen to the pending ones without ever growing the buffer
// reserved at open; a block larger than the whole buffer goes out directly.
void append_pending(Console& console, std::string_view bytes) {
  if (console.pending.size() + bytes.size() > console.pending.capacity()) {
    console_flush(console);
    if (bytes.size() > console.pending.capacity()) {
      hand_on(console, bytes);
      return;
    }
  }
  console.pending.append(bytes);
}

// A console answers GetConsoleMode; a pipe, a file and the NUL device do not
// (the C runtime's isatty is true for NUL as well).
bool is_console(HANDLE handle, DWORD& mode) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

void console_open(Console& console, int fd) {
  console.fd = fd;
  console.owns_fd = false;
  console.converter = nullptr;
  console.terminal = false;
  console.pending.clear();
  console.pending.reserve(kPendingLimit);
  console.last_flush_ns = monotonic_ns();
  console.held = false;
  console.discarded = false;
  console.last_byte = '\n';
  console.redraw_on_screen = false;
  console.shown_redraw.reserve(kRedrawCapacity);
  const HANDLE handle = handle_of(fd);
  DWORD mode = 0;
  if (!is_console(handle, mode)) return;
  console.converter = handle;
  console.terminal = true;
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

void console_print(Console& console, std::string_view sjis_bytes) {
  if (console.discarded) return;
  if (sjis_bytes.empty()) return;
  console.last_byte = sjis_bytes.back();
  console.redraw_on_screen = false;
  append_pending(console, sjis_bytes);
  if (console.held) return;
  if (console.pending.size() >= kPendingLimit ||
      monotonic_ns() - console.last_flush_ns >= kFlushIntervalNs) {
    console_flush(console);
  }
}

void console_flush(Console& console) {
  console.held = false;
  if (!console.discarded) hand_on(console, console.pending);
  console.pending.clear();
  console.last_flush_ns = monotonic_ns();
}

void console_hold(Console& console) {
  // A console window is never a file of the run.
  if (!console.terminal) console.held = true;
}

void console_discard(Console& console) {
  console.discarded = true;
  console.pending.clear();
}

void console_close(Console& console) {
  console_flush(console);
  console.converter = nullptr;
  if (console.owns_fd) _close(console.fd);
  console.owns_fd = false;
}

}  // namespace ruzuda

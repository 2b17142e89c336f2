#include "platform/keyboard.h"

#include <io.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/win/text_encoding.h"

namespace ruzuda {
namespace {

// What the console control handler needs while a key is awaited on a console.
HANDLE g_console_input = nullptr;
DWORD g_saved_mode = 0;
std::atomic<bool> g_raw_mode{false};

// A key of more than one byte in code page 932 hands its bytes one at a time,
// as a terminal does; the rest wait here.
std::string g_waiting_bytes;

HANDLE handle_of(int fd) {
  if (fd == 0) return GetStdHandle(STD_INPUT_HANDLE);
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// Ctrl-C, Ctrl-Break or closing the window during the question: the console
// gets its mode back, and the next handler (by default the one that ends the
// process) runs.
BOOL WINAPI on_console_control(DWORD) {
  if (g_raw_mode.exchange(false)) SetConsoleMode(g_console_input, g_saved_mode);
  return FALSE;
}

// Reads one byte. Only one is taken, so whatever follows stays for the next
// reader.
KeyRead read_one_byte(HANDLE handle, unsigned char& key) {
  DWORD got = 0;
  if (ReadFile(handle, &key, 1, &got, nullptr) && got == 1) return KeyRead::kKey;
  return KeyRead::kEndOfInput;
}

KeyRead read_console_key(HANDLE handle, DWORD saved, unsigned char& key) {
  // Processed input stays on, so that Ctrl-C keeps working during the question.
  const DWORD raw =
      (saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT;
  g_console_input = handle;
  g_saved_mode = saved;
  SetConsoleCtrlHandler(on_console_control, TRUE);
  g_raw_mode = true;
  SetConsoleMode(handle, raw);

  KeyRead result = KeyRead::kEndOfInput;
  for (;;) {
    wchar_t typed[2];
    DWORD got = 0;
    if (!ReadConsoleW(handle, typed, 1, &got, nullptr)) break;
    if (got == 0) continue;
    std::string bytes;
    if (!wide_to_multibyte(kShiftJisCodePage, std::wstring_view(typed, 1), bytes) ||
        bytes.empty()) {
      continue;  // a key with no character in code page 932 is no answer
    }
    key = static_cast<unsigned char>(bytes[0]);
    g_waiting_bytes.assign(bytes, 1);
    result = KeyRead::kKey;
    break;
  }

  if (g_raw_mode.exchange(false)) SetConsoleMode(handle, saved);
  SetConsoleCtrlHandler(on_console_control, FALSE);
  return result;
}

}  // namespace

KeyRead keyboard_read_key(Keyboard& keyboard, unsigned char& key) {
  if (!g_waiting_bytes.empty()) {
    key = static_cast<unsigned char>(g_waiting_bytes.front());
    g_waiting_bytes.erase(0, 1);
    return KeyRead::kKey;
  }
  const HANDLE handle = handle_of(keyboard.fd);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return KeyRead::kEndOfInput;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return read_console_key(handle, mode, key);
  return read_one_byte(handle, key);
}

}  // namespace ruzuda

#include "platform/keyboard.h"

#include <io.h>
#include <windows.h>

#include <string>

#include "platform/win/internal.h"

namespace ruzuda {
namespace {

// A key of more than one byte in code page 932 hands its bytes one at a time,
// as a terminal does; the rest wait here.
std::string g_waiting_bytes;

// The reason of a failed read, or 0 when the failure only says that the
// input has ended: a pipe whose writer has gone, or the end of a file.
int read_failure(DWORD error) {
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  return system_failure(error);
}

// Reads one byte. Only one is taken, so whatever follows stays for the next
// reader.
KeyRead read_one_byte(HANDLE handle, unsigned char& key, int& failure) {
  DWORD got = 0;
  if (!ReadFile(handle, &key, 1, &got, nullptr)) {
    failure = read_failure(GetLastError());
    return KeyRead::kEndOfInput;
  }
  return got == 1 ? KeyRead::kKey : KeyRead::kEndOfInput;
}

KeyRead read_console_key(HANDLE handle, DWORD saved, unsigned char& key, int& failure) {
  // Processed input stays on, so that Ctrl-C keeps working during the question.
  const DWORD raw =
      (saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT;
  // Told before the switch, so that Ctrl-C at any moment from here on finds
  // the mode to put back.
  note_raw_console(handle, saved);
  SetConsoleMode(handle, raw);

  KeyRead result = KeyRead::kEndOfInput;
  for (;;) {
    wchar_t typed[2];
    DWORD got = 0;
    if (!ReadConsoleW(handle, typed, 1, &got, nullptr)) {
      failure = read_failure(GetLastError());
      break;
    }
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

  SetConsoleMode(handle, saved);
  note_console_restored();
  return result;
}

}  // namespace

KeyRead keyboard_read_key(Keyboard& keyboard, unsigned char& key) {
  keyboard.failure = 0;
  if (!g_waiting_bytes.empty()) {
    key = static_cast<unsigned char>(g_waiting_bytes.front());
    g_waiting_bytes.erase(0, 1);
    return KeyRead::kKey;
  }
  const HANDLE handle = handle_of(keyboard.fd);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return KeyRead::kEndOfInput;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return read_console_key(handle, mode, key, keyboard.failure);
  return read_one_byte(handle, key, keyboard.failure);
}

}  // namespace ruzuda

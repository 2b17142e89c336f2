#pragma once

namespace ruzuda {

// One key at a time from standard input, without echo.
// On a terminal the input is switched to non-canonical mode without echo for
// the read only (signals stay on), and the terminal's settings are restored
// after every key, when a signal suspends the process during the read, and,
// through the termination handlers (platform/termination.h), when one ends it.
// Any other input is read one byte at a time.
struct Keyboard {
  int fd = 0;
  // Called when a read on a terminal goes on after the process was stopped
  // (Ctrl-Z, then fg), outside any signal handler and with the key still
  // awaited without echo: the shell has written over the screen meanwhile,
  // so what was asked can be shown again. Nothing is called when null.
  void (*on_resume)(void* context) = nullptr;
  void* resume_context = nullptr;
  // Why the last read failed: the system's error number, or 0 when it did not
  // fail (a key came, or the input ended).
  int failure = 0;
};

enum class KeyRead {
  kKey,         // key holds the byte read
  kEndOfInput,  // no key can ever come: the input has ended, or failed (failure says why)
};

KeyRead keyboard_read_key(Keyboard& keyboard, unsigned char& key);

}  // namespace ruzuda

#pragma once

#include <string>

namespace ruzuda {

// What a Windows console holds beside the buffering every system shares. This
// header is seen by every user of the console, so it names the system's types
// by what they are (a HANDLE is a void*, a console coordinate a short) rather
// than by including windows.h.
struct ConsoleSystem {
  // The console's screen, when the descriptor is a console: the texts are shown
  // through its UTF-16 calls, so they read right whatever its code page.
  void* screen = nullptr;
  // Where the save-cursor sequence found the cursor, for the restore.
  short saved_cursor_x = 0;
  short saved_cursor_y = 0;
  // A file or a pipe for a person to read (console_convert_for_person): its
  // texts go in text_code_page rather than as Shift_JIS bytes (0 for the
  // bytes unchanged), and each line feed as CR LF, as Windows' text files have
  // it. Otherwise every byte goes out as it is.
  bool for_person = false;
  unsigned text_code_page = 0;
  // Reused for every flush, so that a flush allocates only as the longest grows.
  std::wstring wide;
  std::string narrow;
  std::string lines;
};

}  // namespace ruzuda

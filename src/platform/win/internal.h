#pragma once

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

// What the Windows facilities share among themselves and show no one else.
namespace ruzuda {

// --- Handles -----------------------------------------------------------------

// The system's handle behind descriptor fd. Descriptors 0, 1 and 2 are the
// process's standard handles as they stand now: one the program was started
// without is put on NUL (ensure_standard_descriptors), which the C runtime,
// having looked before, does not know. Any other is the C runtime's.
inline HANDLE handle_of(int fd) {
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

// --- Failures ----------------------------------------------------------------

// Failures of the Windows layer keep the system's own error code, so that the
// diagnostics give the system's message text for it. Such a code is held above
// the range of errno values, which the shared code still uses for what no
// system call told it.
inline constexpr int kSystemErrorBase = 0x10000000;
inline constexpr unsigned long kLargestSystemError = 0xFFFF;

inline int system_failure(unsigned long code) {
  if (code == 0 || code > kLargestSystemError) return EIO;
  return kSystemErrorBase + static_cast<int>(code);
}

inline bool is_system_failure(int failure) {
  return failure > kSystemErrorBase &&
         failure <= kSystemErrorBase + static_cast<int>(kLargestSystemError);
}

// --- Text encodings ----------------------------------------------------------

// Conversions between the encodings the Windows layer meets: UTF-8 (file names
// inside the program), UTF-16 (the system's calls) and code page 932 (the
// console texts and names stored in data files). Each fails on bytes that are
// not valid in their encoding instead of guessing.
inline constexpr unsigned kShiftJisCodePage = 932;

bool multibyte_to_wide(unsigned code_page, std::string_view bytes, std::wstring& wide);
bool wide_to_multibyte(unsigned code_page, std::wstring_view wide, std::string& bytes);
bool utf8_to_wide(std::string_view utf8, std::wstring& wide);
bool wide_to_utf8(std::wstring_view wide, std::string& utf8);

// --- Long paths --------------------------------------------------------------

// Names longer than MAX_PATH. The file calls of Windows 10 and 11 take them
// only when the LongPathsEnabled policy is set, or in the "\\?\" form of a
// full path, which they pass on unchanged; so such a name is opened in that
// form, and a shorter one as it is.

// The characters a path may have in the plain form: MAX_PATH with room for
// the terminating NUL.
inline constexpr std::size_t kLongestPlainPath = 259;

// full_path (as GetFullPathNameW gives it: backslashes, no "." or "..") in
// the form the file calls take: as it is up to kLongestPlainPath characters
// and when it is already in a "\\?\" or "\\.\" form; else "\\?\" before a
// drive path, "\\?\UNC\" in place of the "\\" of a network path.
std::wstring extended_path_form(std::wstring_view full_path);

// The name to hand the file calls for name: name itself while its full path
// is short enough, else that full path in its extended form. False when the
// full path cannot be found.
bool system_path(const std::wstring& name, std::wstring& path);

// --- The console's input -----------------------------------------------------

// A key read tells the termination handler about the console input it holds
// without line input and echo: from note_raw_console until
// note_console_restored, Ctrl-C, Ctrl-Break or the closing of the window
// first gives input its saved mode back and puts the cursor on a fresh line
// of the console. The handler alone restores the mode on the way out, so that
// no moment between the two calls and the mode changes they enclose can leave
// the console without echo.
void note_raw_console(HANDLE input, DWORD saved_mode);
void note_console_restored();

}  // namespace ruzuda

#include "platform/process.h"

#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/win/internal.h"

namespace ruzuda {

// Windows has no file-size limit signal: a write beyond a quota simply fails.
void ignore_write_failure_signals() {}

void ensure_standard_descriptors() {
  constexpr DWORD kStandardHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (const DWORD which : kStandardHandles) {
    const HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    const DWORD access = which == STD_INPUT_HANDLE ? GENERIC_READ : GENERIC_WRITE;
    const HANDLE nul = CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (nul != INVALID_HANDLE_VALUE) SetStdHandle(which, nul);
  }
}

void take_program_arguments(int& argc, char**& argv) {
  // Kept for the whole run: argv points into them.
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return;
  arguments.assign(static_cast<std::size_t>(count), std::string());
  bool converted = true;
  for (int i = 0; i < count; ++i) {
    converted = converted && wide_to_utf8(wide[i], arguments[static_cast<std::size_t>(i)]);
  }
  LocalFree(wide);
  // A name that is not valid UTF-16 could not be opened by its UTF-8 form
  // either; the C runtime's own arguments are then the better guess.
  if (!converted) return;
  pointers.clear();
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

}  // namespace ruzuda

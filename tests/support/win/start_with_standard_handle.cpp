// Starts a program with a file as one of its standard handles, the way a
// Windows program hands one on (not through a shell's redirection):
//
//   start_with_standard_handle FILE input|output PROGRAM [ARGUMENT...]
//
// FILE is opened with CreateFileW for reading and writing, shared for both and
// created when missing, and handed to PROGRAM by CreateProcessW with
// STARTF_USESTDHANDLES; the other standard handles are this program's own.
// The exit status is PROGRAM's, or 125 when it could not be started.
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <string>
#include <string_view>

namespace {

constexpr int kNotStarted = 125;

// One argument as the C runtime of the started program splits it back.
void append_argument(std::wstring& line, std::wstring_view argument) {
  if (!line.empty()) line.push_back(L' ');
  line.push_back(L'"');
  line.append(argument);
  line.push_back(L'"');
}

// An inheritable copy of handle: a handle the child is to get must be one.
HANDLE inheritable(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count < 4) return kNotStarted;
  const std::wstring_view which = arguments[2];
  if (which != L"input" && which != L"output") return kNotStarted;

  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE file =
      CreateFileW(arguments[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kNotStarted;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = which == L"input" ? file : inheritable(GetStdHandle(STD_INPUT_HANDLE));
  startup.hStdOutput = which == L"output" ? file : inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
  startup.hStdError = inheritable(GetStdHandle(STD_ERROR_HANDLE));

  std::wstring line;
  for (int i = 3; i < count; ++i) append_argument(line, arguments[i]);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(arguments[3], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return kNotStarted;
  }
  CloseHandle(file);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = kNotStarted;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}

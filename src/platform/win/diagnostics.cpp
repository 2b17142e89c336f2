#include "platform/diagnostics.h"

#include <windows.h>

#include <cstring>

namespace ruzuda {

void diagnostic_print(std::string_view line) {
  std::string text = "ruzuda: ";
  text.append(line);
  text.push_back('\n');
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  const char* data = text.data();
  std::size_t size = text.size();
  while (size > 0) {
    DWORD written = 0;
    // No one is left to tell that standard error cannot be written.
    if (!WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr) || written == 0) {
      return;
    }
    data += written;
    size -= written;
  }
}

std::string system_error_text(int error_number) {
  // The C runtime's words for errno values, in English.
  return std::strerror(error_number);
}

}  // namespace ruzuda

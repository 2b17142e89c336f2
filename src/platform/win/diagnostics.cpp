#include "platform/diagnostics.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "platform/win/internal.h"

namespace ruzuda {
namespace {

// The code page in which a person reads standard error where it is no
// console (a file, a pipe, then shown with type or more): the console's own
// when the program has one, else the system's ANSI code page.
unsigned int redirected_code_page() {
  const UINT console = GetConsoleOutputCP();
  return console != 0 ? console : GetACP();
}

// A line for a file or pipe: in the code page of redirected_code_page, each
// LF as CR LF, as Windows' text files have it. A character that code page
// lacks becomes its default character. Bytes that are no UTF-8 go out as they
// are.
std::string redirected_form(const std::string& text) {
  std::wstring wide;
  std::string encoded;
  if (!utf8_to_wide(text, wide) || !wide_to_multibyte(redirected_code_page(), wide, encoded)) {
    encoded = text;
  }
  std::string lines;
  lines.reserve(encoded.size() + 2);
  for (const char byte : encoded) {
    if (byte == '\n') lines.push_back('\r');
    lines.push_back(byte);
  }
  return lines;
}

// Hands every byte to handle; on a console the line, UTF-8 like the file names
// in it, is shown through the console's UTF-16 call so that it reads right
// whatever the console's code page.
void write_line(HANDLE handle, const std::string& text) {
  DWORD mode = 0;
  std::wstring wide;
  if (GetConsoleMode(handle, &mode) && utf8_to_wide(text, wide)) {
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  const std::string bytes = redirected_form(text);
  const char* data = bytes.data();
  std::size_t size = bytes.size();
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

}  // namespace

void diagnostic_print(std::string_view line) {
  std::string text = "ruzuda: ";
  text.append(line);
  text.push_back('\n');
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  write_line(handle, text);
}

std::string diagnostic_words(std::string_view utf8) {
  return std::string(utf8);
}

bool diagnostic_character(std::string_view sjis, std::string& utf8) {
  std::wstring wide;
  if (!multibyte_to_wide(kShiftJisCodePage, sjis, wide) || wide.size() != 1) return false;
  // Code page 932 puts its user-defined characters in the private use area,
  // which each screen shows as another thing, or as nothing.
  if (wide[0] >= 0xE000 && wide[0] <= 0xF8FF) return false;
  DWORD mode = 0;
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  const UINT code_page = redirected_code_page();
  if (!GetConsoleMode(handle, &mode) && code_page != CP_UTF8) {
    // A file or a pipe gets the line in a code page that may lack it, and
    // would show the code page's default character instead.
    BOOL defaulted = FALSE;
    char bytes[8];
    const int length = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), 1, bytes,
                                           sizeof bytes, nullptr, &defaulted);
    if (length <= 0 || defaulted) return false;
  }
  return wide_to_utf8(wide, utf8);
}

// The system's message for its own error codes, in the user's language, in
// UTF-8 and without its final period and line end; the C runtime's English
// words for an errno value.
std::string system_error_text(int error_number) {
  if (!is_system_failure(error_number)) return std::strerror(error_number);
  const auto code = static_cast<DWORD>(error_number - kSystemErrorBase);
  wchar_t* message = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                         FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::wstring_view words(message, message != nullptr ? length : 0);
  while (!words.empty() && (words.back() == L' ' || words.back() == L'.' || words.back() == L'\r' ||
                            words.back() == L'\n' || words.back() == L'\x3002')) {
    words.remove_suffix(1);
  }
  std::string text;
  const bool converted = !words.empty() && wide_to_utf8(words, text);
  if (message != nullptr) LocalFree(message);
  if (!converted) return "system error " + std::to_string(code);
  return text;
}

}  // namespace ruzuda

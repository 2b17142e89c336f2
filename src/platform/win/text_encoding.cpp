/*
 * Each conversion asks the system twice: first without a buffer, for the length, then into a
 * string resized to that length. The UTF-8 pair only sets the code page and goes through the two
 * general functions. The output is cleared first, so empty input gives an empty string and true.
 */
#include <windows.h>

#include "platform/win/internal.h"

namespace ruzuda {

bool multibyte_to_wide(unsigned code_page, std::string_view bytes, std::wstring& wide) {
  wide.clear();
  // The system call fails on a size of 0, so empty input has to be answered before it.
  if (bytes.empty()) return true;
  const int size = static_cast<int>(bytes.size());
  const int length =
      MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<std::size_t>(length));
  return MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(),
                             length) == length;
}

bool wide_to_multibyte(unsigned code_page, std::wstring_view wide, std::string& bytes) {
  bytes.clear();
  if (wide.empty()) return true;
  const int size = static_cast<int>(wide.size());
  // The system refuses this flag for code page 932 and the call would fail, so it is passed for
  // UTF-8 alone.
  const DWORD flags = code_page == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0;
  const int length =
      WideCharToMultiByte(code_page, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return false;
  bytes.resize(static_cast<std::size_t>(length));
  return WideCharToMultiByte(code_page, flags, wide.data(), size, bytes.data(), length, nullptr,
                             nullptr) == length;
}

bool utf8_to_wide(std::string_view utf8, std::wstring& wide) {
  return multibyte_to_wide(CP_UTF8, utf8, wide);
}

bool wide_to_utf8(std::wstring_view wide, std::string& utf8) {
  return wide_to_multibyte(CP_UTF8, wide, utf8);
}

}  // namespace ruzuda

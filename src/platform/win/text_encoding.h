#pragma once

#include <string>
#include <string_view>

// Conversions between the encodings the Windows layer meets: UTF-8 (file names
// inside the program), UTF-16 (the system's calls) and code page 932 (the
// console texts and names stored in data files). Each fails on bytes that are
// not valid in their encoding instead of guessing.
namespace ruzuda {

inline constexpr unsigned kShiftJisCodePage = 932;

bool multibyte_to_wide(unsigned code_page, std::string_view bytes, std::wstring& wide);
bool wide_to_multibyte(unsigned code_page, std::wstring_view wide, std::string& bytes);
bool utf8_to_wide(std::string_view utf8, std::wstring& wide);
bool wide_to_utf8(std::wstring_view wide, std::string& utf8);

}  // namespace ruzuda

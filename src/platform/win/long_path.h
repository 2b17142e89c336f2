#pragma once

#include <string>
#include <string_view>

// Names longer than MAX_PATH. The file calls of Windows 10 and 11 take them
// only when the LongPathsEnabled policy is set, or in the "\\?\" form of a
// full path, which they pass on unchanged; so such a name is opened in that
// form, and a shorter one as it is.
namespace ruzuda {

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

}  // namespace ruzuda

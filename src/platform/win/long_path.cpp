#include <windows.h>

#include "platform/win/internal.h"

namespace ruzuda {
namespace {

constexpr std::wstring_view kExtendedPrefix = L"\\\\?\\";
constexpr std::wstring_view kExtendedNetworkPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr std::wstring_view kNetworkPrefix = L"\\\\";

}  // namespace

std::wstring extended_path_form(std::wstring_view full_path) {
  if (full_path.size() <= kLongestPlainPath || full_path.starts_with(kExtendedPrefix) ||
      full_path.starts_with(kDevicePrefix)) {
    return std::wstring(full_path);
  }
  if (full_path.starts_with(kNetworkPrefix)) {
    std::wstring path(kExtendedNetworkPrefix);
    path.append(full_path.substr(kNetworkPrefix.size()));
    return path;
  }
  std::wstring path(kExtendedPrefix);
  path.append(full_path);
  return path;
}

bool system_path(const std::wstring& name, std::wstring& path) {
  // A relative name is as long as its full path to the system: the current
  // directory counts as well. The full path has already lost a final period
  // or space of its last part, as the plain form would have.
  const DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (length == 0) return false;
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return false;
  full.resize(written);
  if (full.size() <= kLongestPlainPath) {
    path = name;
    return true;
  }
  path = extended_path_form(full);
  return true;
}

}  // namespace ruzuda

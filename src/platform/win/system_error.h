#pragma once

#include <cerrno>

// Failures of the Windows layer keep the system's own error code, so that the
// diagnostics give the system's message text for it. Such a code is held above
// the range of errno values, which the shared code still uses for what no
// system call told it.
namespace ruzuda {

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

}  // namespace ruzuda

#pragma once

#include <cstddef>
#include <cstdint>

namespace ruzuda {

// Room for any 64-bit value in decimal.
inline constexpr std::size_t kMaxDecimalDigits = 20;

// Writes value in decimal, right-aligned with spaces in columns characters (as
// printf's %Nd; a longer number takes the room it needs) to out, which holds at
// least max(columns, kMaxDecimalDigits) bytes. Returns the bytes written.
std::size_t format_right_aligned(std::uint64_t value, std::size_t columns, char* out);

}  // namespace ruzuda

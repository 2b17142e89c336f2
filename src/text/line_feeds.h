#pragma once

#include <cstddef>

namespace ruzuda {

// Copies size bytes to out as a text file stores them, each LF as CR LF; out
// must have room for size plus one byte per LF. Returns the bytes stored.
std::size_t copy_with_crlf(const char* data, std::size_t size, char* out);

}  // namespace ruzuda

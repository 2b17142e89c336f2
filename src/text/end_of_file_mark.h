#pragma once

#include <cstddef>

namespace ruzuda {

// The end-of-file mark of a DOS text file. A QUON file that is appended to
// loses a final one, so that the new lines follow its last line directly; a
// VELM file is binary and keeps every byte.
inline constexpr unsigned char kEndOfFileMark = 0x1A;

// The bytes of a text file of size bytes whose last byte is last that stand
// before what is appended to it: all of them, or all but a final mark.
constexpr std::size_t size_before_final_mark(std::size_t size, unsigned char last) {
  return size > 0 && last == kEndOfFileMark ? size - 1 : size;
}

}  // namespace ruzuda

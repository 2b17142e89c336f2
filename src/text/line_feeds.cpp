/*
 * Expands line feeds run by run: memchr finds each LF and memcpy moves the bytes before it.
 */
#include "text/line_feeds.h"

#include <cstring>

namespace ruzuda {

std::size_t copy_with_crlf(const char* data, std::size_t size, char* out) {
  char* next = out;
  const char* const stop = data + size;
  while (data < stop) {
    // A CR already before the LF is kept, giving CR CR LF.
    const char* lf = static_cast<const char*>(std::memchr(data, '\n', stop - data));
    const char* const piece_end = lf ? lf : stop;
    std::memcpy(next, data, static_cast<std::size_t>(piece_end - data));
    next += piece_end - data;
    if (!lf) break;
    *next++ = '\r';
    *next++ = '\n';
    data = lf + 1;
  }
  return static_cast<std::size_t>(next - out);
}

}  // namespace ruzuda

#include "platform/memory.h"

namespace ruzuda {

// Large pages on Windows need a privilege that a program run at the prompt
// does not hold, and must be allocated as such from the start.
void advise_huge_pages(void* data, std::size_t size) {
  static_cast<void>(data);
  static_cast<void>(size);
}

}  // namespace ruzuda

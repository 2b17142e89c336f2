#include "platform/memory.h"

#include <sys/mman.h>

namespace ruzuda {

void advise_huge_pages(void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
  if (madvise(data, size, MADV_HUGEPAGE) != 0) {
    // Only advice: the memory serves as well in ordinary pages.
  }
#else
  static_cast<void>(data);
  static_cast<void>(size);
#endif
}

}  // namespace ruzuda

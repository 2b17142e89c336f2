#include "platform/memory.h"

#include <cstdint>
#include <limits>
#include <new>

// The alignment is had by asking for one alignment more and starting inside
// it: plain new, so that the program's own operator new and its limits hold
// for these blocks as for every other.

namespace ruzuda {

bool allocate_page_aligned(PageAlignedBytes& bytes, std::size_t size, bool huge_pages) {
  bytes.storage.reset();
  bytes.data = nullptr;
  const std::size_t alignment = huge_pages ? kHugePageSize : kPageSize;
  // A size this close to the largest would wrap around to a small block.
  if (size > std::numeric_limits<std::size_t>::max() - alignment) return false;
  bytes.storage.reset(new (std::nothrow) unsigned char[size + alignment]);
  if (!bytes.storage) return false;
  const auto address = reinterpret_cast<std::uintptr_t>(bytes.storage.get());
  bytes.data = bytes.storage.get() + (alignment - address % alignment) % alignment;
  if (huge_pages) advise_huge_pages(bytes.data, size);
  return true;
}

}  // namespace ruzuda

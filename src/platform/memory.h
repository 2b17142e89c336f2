#pragma once

#include <cstddef>
#include <memory>

namespace ruzuda {

// The size of a page of memory: the kernel copies to and from a buffer that
// starts at a page boundary several times faster than to one that starts a few
// bytes into a page.
inline constexpr std::size_t kPageSize = 4096;

// The size of the huge pages a system may back memory with (2 MiB on x86-64).
// Blocks of memory the program fills and the kernel copies from or into are
// cheaper in such pages: fewer pages to fault in and fewer address
// translations for each pass over them.
inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// Asks the system to back [data, data + size) with huge pages where it offers
// them to a program that asks (Linux's transparent huge pages); data and size
// should be multiples of kHugePageSize. Elsewhere, or when the system says no,
// nothing changes: it is only advice.
void advise_huge_pages(void* data, std::size_t size);

// Bytes that start at a page boundary, held by storage; data is where they
// start, null while there are none.
struct PageAlignedBytes {
  std::unique_ptr<unsigned char[]> storage;
  unsigned char* data = nullptr;
};

// Has size bytes for bytes starting at a page boundary, or with huge_pages at a
// huge page boundary and in huge pages where the system offers them (size then
// a multiple of kHugePageSize). What bytes held before is given back first.
// The bytes are left unwritten, so that room a short input never needs is
// never touched. False, with bytes empty, when there is not that much memory.
bool allocate_page_aligned(PageAlignedBytes& bytes, std::size_t size, bool huge_pages = false);

}  // namespace ruzuda

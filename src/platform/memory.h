#pragma once

#include <cstddef>

namespace ruzuda {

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

}  // namespace ruzuda

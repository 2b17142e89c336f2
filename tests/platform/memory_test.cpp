#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace ruzuda {
namespace {

std::uintptr_t address_of(const unsigned char* data) {
  return reinterpret_cast<std::uintptr_t>(data);
}

TEST(PageAlignedBytes, StartAtTheBoundaryAskedForAndHoldTheWholeSize) {
  const struct {
    std::size_t size;
    bool huge_pages;
  } cases[] = {
      {1, false},
      {kPageSize - 1, false},
      {kPageSize, false},
      {3 * kPageSize + 17, false},
      {std::size_t{1} << 20, false},
      {kHugePageSize, true},
      {2 * kHugePageSize, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.size << " bytes" << (c.huge_pages ? " in huge pages" : ""));
    PageAlignedBytes bytes;
    ASSERT_TRUE(allocate_page_aligned(bytes, c.size, c.huge_pages));
    ASSERT_NE(bytes.data, nullptr);
    EXPECT_EQ(address_of(bytes.data) % (c.huge_pages ? kHugePageSize : kPageSize), 0u);
    // Every byte of the size lies inside what storage holds.
    EXPECT_GE(bytes.data, bytes.storage.get());
    std::memset(bytes.data, 0x5A, c.size);
    EXPECT_EQ(bytes.data[0], 0x5A);
    EXPECT_EQ(bytes.data[c.size - 1], 0x5A);
  }
}

TEST(PageAlignedBytes, ASecondAllocationReplacesTheFirst) {
  PageAlignedBytes bytes;
  ASSERT_TRUE(allocate_page_aligned(bytes, kPageSize));
  ASSERT_TRUE(allocate_page_aligned(bytes, 5 * kPageSize));
  EXPECT_EQ(address_of(bytes.data) % kPageSize, 0u);
  std::memset(bytes.data, 1, 5 * kPageSize);
  EXPECT_EQ(bytes.data[5 * kPageSize - 1], 1);
}

// A size so large that the room for the alignment would wrap around must fail,
// not give a block of a few bytes, and leave nothing behind from before.
TEST(PageAlignedBytes, ASizeBeyondAnyMemoryFailsAndLeavesNothing) {
  constexpr std::size_t kLargest = std::numeric_limits<std::size_t>::max();
  for (const std::size_t size : {kLargest, kLargest - kPageSize + 1, kLargest - 1}) {
    for (const bool huge_pages : {false, true}) {
      SCOPED_TRACE(testing::Message() << size << (huge_pages ? " in huge pages" : ""));
      PageAlignedBytes bytes;
      ASSERT_TRUE(allocate_page_aligned(bytes, kPageSize));
      EXPECT_FALSE(allocate_page_aligned(bytes, size, huge_pages));
      EXPECT_EQ(bytes.data, nullptr);
      EXPECT_EQ(bytes.storage, nullptr);
    }
  }
}

}  // namespace
}  // namespace ruzuda

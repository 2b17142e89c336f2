// Both forms of the byte search, the portable one and the SSE2 one, against a
// plain loop: every start and end in a buffer that ends right before a page
// that cannot be read, so a look past the end stops the test.
#include "text/byte_search.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ruzuda {
namespace {

using Search = std::size_t (*)(const unsigned char*, std::size_t, std::size_t, unsigned char);

std::size_t plain_search(const unsigned char* bytes, std::size_t from, std::size_t end,
                         unsigned char value) {
  while (from < end && bytes[from] != value) ++from;
  return from;
}

struct NamedSearch {
  const char* name;
  Search search;
};

std::vector<NamedSearch> searches() {
  std::vector<NamedSearch> all = {{"portable", find_byte_portable}, {"chosen", find_byte}};
#ifdef __SSE2__
  all.push_back({"sse2", find_byte_sse2});
#endif
  return all;
}

// bytes copied to the very end of a readable page, the next page unreadable.
class GuardedBytes {
 public:
  explicit GuardedBytes(const std::string& bytes) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* map =
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(map, MAP_FAILED);
    base_ = static_cast<unsigned char*>(map);
    EXPECT_EQ(mprotect(base_ + page_, page_, PROT_NONE), 0);
    data_ = base_ + page_ - bytes.size();
    std::copy(bytes.begin(), bytes.end(), data_);
  }
  ~GuardedBytes() { munmap(base_, 2 * page_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  const unsigned char* data() const { return data_; }

 private:
  std::size_t page_ = 0;
  unsigned char* base_ = nullptr;
  unsigned char* data_ = nullptr;
};

TEST(ByteSearch, EveryFormFindsTheFirstMatchAndNeverReadsPastTheEnd) {
  // Matches at the start, inside and across 8- and 16-byte blocks, at the last
  // byte; bytes of 0x80 and above, 0 among them.
  std::string bytes(70, 'a');
  bytes[0] = '"';
  bytes[7] = '"';
  bytes[8] = '\0';
  bytes[15] = static_cast<char>(0x81);
  bytes[16] = '"';
  bytes[31] = '\0';
  bytes[33] = static_cast<char>(0xFC);
  bytes[47] = '"';
  bytes[69] = static_cast<char>(0x81);
  const GuardedBytes guarded(bytes);
  const unsigned char values[] = {'"', 0, 0x81, 0xFC, 'a', 'z'};
  for (const NamedSearch& form : searches()) {
    for (const unsigned char value : values) {
      for (std::size_t end = 0; end <= bytes.size(); ++end) {
        for (std::size_t from = 0; from <= end; ++from) {
          // Only [from, end) may be looked at: the end is moved to the guard.
          const unsigned char* base = guarded.data() + bytes.size() - end;
          ASSERT_EQ(form.search(base, from, end, value), plain_search(base, from, end, value))
              << form.name << ", value " << int{value} << ", from " << from << ", end " << end;
        }
      }
    }
  }
}

using Count = std::size_t (*)(const unsigned char*, std::size_t, std::size_t, unsigned char,
                              unsigned char);

struct NamedCount {
  const char* name;
  Count count;
};

TEST(ByteSearch, EveryFormCountsEveryMatchAndNeverReadsPastTheEnd) {
  std::vector<NamedCount> forms = {{"portable", count_bytes_portable}, {"chosen", count_bytes}};
#ifdef __SSE2__
  forms.push_back({"sse2", count_bytes_sse2});
#endif
  // Matches in runs, at block edges, at the first and the last byte.
  std::string bytes(70, 'a');
  for (const int at : {0, 1, 2, 15, 16, 17, 31, 32, 40, 41, 69}) bytes[at] = '"';
  for (const int at : {3, 16, 33}) bytes[at] = '\n';
  bytes[20] = static_cast<char>(0x81);
  const GuardedBytes guarded(bytes);
  for (const NamedCount& form : forms) {
    for (const unsigned char a : {0x22, 0x61, 0x81}) {  // '"', 'a', a lead byte
      for (std::size_t end = 0; end <= bytes.size(); ++end) {
        for (std::size_t from = 0; from <= end; ++from) {
          const unsigned char* base = guarded.data() + bytes.size() - end;
          std::size_t plain = 0;
          for (std::size_t i = from; i < end; ++i) plain += base[i] == a || base[i] == '\n';
          ASSERT_EQ(form.count(base, from, end, a, '\n'), plain)
              << form.name << ", value " << int{a} << ", from " << from << ", end " << end;
        }
      }
    }
  }
}

// More than 255 blocks, every byte a match: the counts of each lane are
// summed before they overflow.
TEST(ByteSearch, EveryFormCountsPastWhatALaneHolds) {
  const std::string quotes(16 * 600 + 5, '"');
  const auto* bytes = reinterpret_cast<const unsigned char*>(quotes.data());
  for (const std::size_t end : {std::size_t{16 * 255}, std::size_t{16 * 256 + 3}, quotes.size()}) {
    EXPECT_EQ(count_bytes(bytes, 0, end, '"', '\n'), end);
    EXPECT_EQ(count_bytes(bytes, 1, end, '"', '\n'), end - 1);
    EXPECT_EQ(count_bytes_portable(bytes, 0, end, '"', '\n'), end);
  }
}

}  // namespace
}  // namespace ruzuda

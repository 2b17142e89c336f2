#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ruzuda {

// The position of the first byte equal to value in [from, end), or end. No byte
// at or past end is ever read, so a field or a line may end right before memory
// that cannot be read. Two forms give the same answer: one that any processor
// runs, testing eight bytes at a time in a 64-bit word, and one with SSE2
// (every x86-64 processor has it), sixteen at a time; find_byte takes the best
// the build allows, and the tests hold the two to each other.
inline std::size_t find_byte_portable(const unsigned char* bytes, std::size_t from, std::size_t end,
                                      unsigned char value) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    const std::uint64_t pattern = kOnes * value;
    for (; from + 8 <= end; from += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + from, sizeof word);
      word ^= pattern;  // a byte equal to value becomes 0
      const std::uint64_t zeros = (word - kOnes) & ~word & kHighs;
      if (zeros != 0) return from + static_cast<std::size_t>(std::countr_zero(zeros) / 8);
    }
  }
  for (; from < end; ++from) {
    if (bytes[from] == value) return from;
  }
  return end;
}

#ifdef __SSE2__
inline constexpr bool kHaveSse2 = true;

inline std::size_t find_byte_sse2(const unsigned char* bytes, std::size_t from, std::size_t end,
                                  unsigned char value) {
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(value));
  for (; from + 16 <= end; from += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, pattern)));
    if (mask != 0) return from + static_cast<std::size_t>(std::countr_zero(mask));
  }
  // Fewer than sixteen bytes are left.
  return find_byte_portable(bytes, from, end, value);
}

inline std::size_t find_byte(const unsigned char* bytes, std::size_t from, std::size_t end,
                             unsigned char value) {
  return find_byte_sse2(bytes, from, end, value);
}
#else
inline constexpr bool kHaveSse2 = false;

inline std::size_t find_byte(const unsigned char* bytes, std::size_t from, std::size_t end,
                             unsigned char value) {
  return find_byte_portable(bytes, from, end, value);
}
#endif

// How many of the bytes in [from, end) equal value; the same two forms.
inline std::size_t count_byte_portable(const unsigned char* bytes, std::size_t from,
                                       std::size_t end, unsigned char value) {
  std::size_t count = 0;
  for (; from < end; ++from) count += bytes[from] == value ? 1 : 0;
  return count;
}

#ifdef __SSE2__
inline std::size_t count_byte_sse2(const unsigned char* bytes, std::size_t from, std::size_t end,
                                   unsigned char value) {
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(value));
  std::size_t count = 0;
  for (; from + 16 <= end; from += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, pattern)));
    count += static_cast<std::size_t>(std::popcount(mask));
  }
  return count + count_byte_portable(bytes, from, end, value);
}

inline std::size_t count_byte(const unsigned char* bytes, std::size_t from, std::size_t end,
                              unsigned char value) {
  return count_byte_sse2(bytes, from, end, value);
}
#else
inline std::size_t count_byte(const unsigned char* bytes, std::size_t from, std::size_t end,
                              unsigned char value) {
  return count_byte_portable(bytes, from, end, value);
}
#endif

}  // namespace ruzuda

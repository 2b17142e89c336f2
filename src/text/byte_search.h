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
inline std::size_t find_byte(const unsigned char* bytes, std::size_t from, std::size_t end,
                             unsigned char value) {
  return find_byte_portable(bytes, from, end, value);
}
#endif

// How many of the bytes in [from, end) equal a or b; the same two forms.
inline std::size_t count_bytes_portable(const unsigned char* bytes, std::size_t from,
                                        std::size_t end, unsigned char a, unsigned char b) {
  std::size_t count = 0;
  for (; from < end; ++from) count += bytes[from] == a || bytes[from] == b ? 1 : 0;
  return count;
}

#ifdef __SSE2__
inline std::size_t count_bytes_sse2(const unsigned char* bytes, std::size_t from, std::size_t end,
                                    unsigned char a, unsigned char b) {
  if (end - from < 16) return count_bytes_portable(bytes, from, end, a, b);
  const __m128i pattern_a = _mm_set1_epi8(static_cast<char>(a));
  const __m128i pattern_b = _mm_set1_epi8(static_cast<char>(b));
  const __m128i zero = _mm_setzero_si128();
  const auto matches = [&](std::size_t at) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    return _mm_or_si128(_mm_cmpeq_epi8(block, pattern_a), _mm_cmpeq_epi8(block, pattern_b));
  };
  const auto lane_sum = [&](__m128i lanes) {
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  };
  std::size_t count = 0;
  while (from + 16 <= end) {
    // Each lane counts its matches (a match is -1, so subtracting adds one)
    // for at most 255 blocks before the lanes are summed and start again: a
    // plain x86-64 build has no popcount instruction to count masks with.
    // Two blocks a step, in lanes of their own, so that the steps overlap.
    __m128i lanes = zero;
    __m128i other = zero;
    int blocks = 0;
    for (; blocks < 254 && from + 32 <= end; blocks += 2, from += 32) {
      lanes = _mm_sub_epi8(lanes, matches(from));
      other = _mm_sub_epi8(other, matches(from + 16));
    }
    if (blocks < 254 && from + 16 <= end) {
      lanes = _mm_sub_epi8(lanes, matches(from));
      from += 16;
    }
    count += lane_sum(lanes) + lane_sum(other);
  }
  if (from == end) return count;
  // The last bytes, as the end of a block that ends at end: its lanes before
  // from, counted already, are masked off.
  alignas(16) static constexpr unsigned char kLastLanes[32] = {
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
      0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLastLanes + (end - from)));
  return count + lane_sum(_mm_sub_epi8(zero, _mm_and_si128(matches(end - 16), keep)));
}

inline std::size_t count_bytes(const unsigned char* bytes, std::size_t from, std::size_t end,
                               unsigned char a, unsigned char b) {
  return count_bytes_sse2(bytes, from, end, a, b);
}
#else
inline std::size_t count_bytes(const unsigned char* bytes, std::size_t from, std::size_t end,
                               unsigned char a, unsigned char b) {
  return count_bytes_portable(bytes, from, end, a, b);
}
#endif

}  // namespace ruzuda

#include "result_digest.h"

#include <algorithm>
#include <cstring>

namespace ruzuda {
namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87u;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;

constexpr std::uint64_t rotate_left(std::uint64_t value, int bits) {
  return (value << bits) | (value >> (64 - bits));
}

// Each lane takes its eight bytes of a stripe, so that four multiplications
// run side by side and the digest keeps up with the conversion.
void add_stripe(ResultDigest& digest, const unsigned char* stripe) {
  for (int lane = 0; lane < 4; ++lane) {
    std::uint64_t word;
    std::memcpy(&word, stripe + 8 * lane, sizeof word);
    digest.lanes[lane] = rotate_left(digest.lanes[lane] + word * kPrime2, 31) * kPrime1;
  }
}

std::uint64_t mix(std::uint64_t value) {
  value ^= value >> 33;
  value *= kPrime2;
  value ^= value >> 29;
  value *= kPrime1;
  return value ^ (value >> 32);
}

}  // namespace

void digest_add(ResultDigest& digest, const unsigned char* bytes, std::size_t size) {
  digest.length += size;
  if (digest.pending_size > 0) {
    const std::size_t take = std::min(size, ResultDigest::kStripe - digest.pending_size);
    std::memcpy(digest.pending + digest.pending_size, bytes, take);
    digest.pending_size += take;
    bytes += take;
    size -= take;
    if (digest.pending_size < ResultDigest::kStripe) return;
    add_stripe(digest, digest.pending);
    digest.pending_size = 0;
  }
  for (; size >= ResultDigest::kStripe;
       bytes += ResultDigest::kStripe, size -= ResultDigest::kStripe) {
    add_stripe(digest, bytes);
  }
  std::memcpy(digest.pending, bytes, size);
  digest.pending_size = size;
}

std::uint64_t digest_value(const ResultDigest& digest) {
  std::uint64_t value = mix(digest.length);
  for (const std::uint64_t lane : digest.lanes) value = mix(value ^ lane) * kPrime1;
  // The last bytes that made no stripe, each in its place.
  for (std::size_t k = 0; k < digest.pending_size; ++k) {
    value = mix(value ^ (static_cast<std::uint64_t>(digest.pending[k]) << (8 * (k % 8))) ^ k);
  }
  return mix(value);
}

}  // namespace ruzuda

#pragma once

#include <cstddef>
#include <cstdint>

namespace ruzuda {

// A digest of a byte stream, the same however the stream is cut into pieces:
// the page takes one of the result as it is written and one as it reads the
// stored result back, and shows the result only when the two agree. It is a
// check against bytes lost, changed or moved on the way, not against anyone
// who makes bytes to match it.
struct ResultDigest {
  static constexpr std::size_t kStripe = 32;  // four lanes of eight bytes
  std::uint64_t lanes[4] = {0x9E3779B97F4A7C15u, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u,
                            0x85EBCA77C2B2AE63u};
  std::uint64_t length = 0;
  unsigned char pending[kStripe] = {};  // the bytes of a stripe not yet whole
  std::size_t pending_size = 0;
};

void digest_add(ResultDigest& digest, const unsigned char* bytes, std::size_t size);

// The digest of every byte added so far.
std::uint64_t digest_value(const ResultDigest& digest);

}  // namespace ruzuda

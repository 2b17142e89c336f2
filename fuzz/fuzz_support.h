#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "convert/losses.h"
#include "formats/comment_table.h"
#include "text/sjis.h"

// Stops the run when a property does not hold, so that libFuzzer keeps the
// input as a crash; the message names the property and its line.
#define FUZZ_REQUIRE(condition)                                                             \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

namespace ruzuda_fuzz {

// A valid comment table that still holds the awkward cases: letters out of
// order, double-byte texts, an empty text, a lead byte followed by 0, a quote,
// a comma, and a single-byte character followed by a lead byte.
inline ruzuda::CommentTable fixed_comment_table() {
  static constexpr unsigned char kEntries[ruzuda::kCommentEntryCount][3] = {
      {'B', 0x81, 0x9D},  // ◎
      {'A', 0x81, 0x9B},  // ○
      {'C', 'A', 0},     {'D', 'A', 'B'}, {'E', 0, 0},      {'F', 0x81, 0},
      {'G', '"', 0},     {'H', '1', ','}, {'I', 'A', 0x81}, {'J', 'J', 0},
  };
  ruzuda::CommentTable table{};
  for (std::size_t k = 0; k < ruzuda::kCommentEntryCount; ++k) {
    table[k].bytes[ruzuda::kCommentLetterOffset] = kEntries[k][0];
    table[k].bytes[ruzuda::kCommentTextOffset] = kEntries[k][1];
    table[k].bytes[ruzuda::kCommentTextOffset + 1] = kEntries[k][2];
  }
  return table;
}

// True when a walk over the bytes, pairing each lead byte with the byte after
// it, ends on a lead byte whose partner would lie past the end.
inline bool ends_in_split_lead(const unsigned char* bytes, std::size_t length) {
  std::size_t i = 0;
  while (i < length) {
    if (ruzuda::is_sjis_lead(bytes[i])) {
      if (i + 1 == length) return true;
      i += 2;
    } else {
      ++i;
    }
  }
  return false;
}

inline bool all_zero(const unsigned char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// A fixed-width field holds non-zero content and then only zeros.
inline bool zero_filled_after_content(const unsigned char* bytes, std::size_t width) {
  std::size_t i = 0;
  while (i < width && bytes[i] != 0) ++i;
  return all_zero(bytes + i, width - i);
}

// Two runs' losses alike: for each kind the units that lost it and, when there
// are any, everything told of the first.
inline bool same_losses(const ruzuda::Losses& a, const ruzuda::Losses& b) {
  for (std::size_t kind = 0; kind < ruzuda::kLossKindCount; ++kind) {
    const ruzuda::LossTally& x = a.kinds[kind];
    const ruzuda::LossTally& y = b.kinds[kind];
    if (x.units != y.units) return false;
    if (x.units == 0) continue;
    if (x.first_unit != y.first_unit || x.first.field != y.first.field ||
        x.first.bytes != y.first.bytes || x.first.kept != y.first.kept ||
        x.first.why != y.first.why || x.first.refused_on_reading != y.first.refused_on_reading ||
        std::memcmp(x.first.date, y.first.date, sizeof x.first.date) != 0 ||
        std::memcmp(x.first.mark, y.first.mark, sizeof x.first.mark) != 0 ||
        x.first.mark_looked_up != y.first.mark_looked_up || x.first.contacts != y.first.contacts) {
      return false;
    }
  }
  return true;
}

}  // namespace ruzuda_fuzz

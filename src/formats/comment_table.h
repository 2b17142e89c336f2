#pragma once

#include <array>
#include <cstddef>

#include "text/result_code.h"

namespace ruzuda {

inline constexpr std::size_t kCommentEntrySize = 80;
inline constexpr std::size_t kCommentEntryCount = 10;

// One letter-to-text pair of the comment data file.
struct CommentEntry {
  unsigned char bytes[kCommentEntrySize];  // [0] letter A..J, [2..3] mark text
};

inline constexpr std::size_t kCommentLetterOffset = 0;
inline constexpr std::size_t kCommentTextOffset = 2;

// The ten entries of a comment data file, as they stand in it.
using CommentTable = std::array<CommentEntry, kCommentEntryCount>;

// The mark letters, one for each entry: the letter at position k selects
// entry k.
inline constexpr char MARK_LETTERS[] = "ABCDEFGHIJ";
static_assert(sizeof MARK_LETTERS - 1 == kCommentEntryCount);

// Position 0..9 of byte in MARK_LETTERS, or -1 (exact comparison).
constexpr int mark_letter_index(unsigned char byte) {
  for (int k = 0; k < static_cast<int>(kCommentEntryCount); ++k) {
    if (static_cast<unsigned char>(MARK_LETTERS[k]) == byte) return k;
  }
  return -1;
}

// 0 when every entry's letter is a mark letter, else 113 at the first that
// is not.
ResultCode validate_comment_table(const CommentTable& table);

// The index of the first entry whose letter is no mark letter;
// kCommentEntryCount when there is none.
std::size_t first_invalid_comment_entry(const CommentTable& table);

}  // namespace ruzuda

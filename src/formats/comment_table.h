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

// 0 when every entry's letter is A..J, else 113 at the first that is not.
ResultCode validate_comment_table(const CommentTable& table);

// The index of the first entry whose letter is not A..J; kCommentEntryCount
// when there is none.
std::size_t first_invalid_comment_entry(const CommentTable& table);

}  // namespace ruzuda

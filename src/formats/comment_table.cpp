/*
 * Finds the first entry whose letter is outside A to J and turns that into a result code.
 */
#include "formats/comment_table.h"

namespace ruzuda {

ResultCode validate_comment_table(const CommentTable& table) {
  return first_invalid_comment_entry(table) == kCommentEntryCount ? RESULT_OK
                                                                  : RESULT_COMMENT_DATA_ERROR;
}

std::size_t first_invalid_comment_entry(const CommentTable& table) {
  for (std::size_t k = 0; k < table.size(); ++k) {
    const unsigned char letter = table[k].bytes[kCommentLetterOffset];
    // Repeated or unordered letters pass; only membership in A..J counts.
    if (mark_letter_index(letter) < 0) return k;
  }
  return kCommentEntryCount;
}

}  // namespace ruzuda

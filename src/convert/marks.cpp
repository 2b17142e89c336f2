#include "convert/marks.h"

#include "text/sjis.h"

namespace ruzuda {

namespace {

// The VELM side holds only a letter A..J; every other field byte becomes no mark.
unsigned char mark_as_is(unsigned char field_byte) {
  return mark_letter_index(field_byte) >= 0 ? field_byte : 0;
}

}  // namespace

void mark_to_quon(unsigned char mark, MarkMode mode, const CommentTable& table,
                  unsigned char* field) {
  field[0] = mark;
  field[1] = 0;
  if (mode != MARK_CONVERT) return;
  const int k = mark_letter_index(mark);
  if (k < 0) return;
  // The entry is chosen by its position, whatever letter it carries itself.
  const unsigned char* text = table[k].bytes + kCommentTextOffset;
  field[0] = text[0];
  field[1] = text[1];
}

void mark_to_velm(const unsigned char* field, MarkMode mode, const CommentTable& table,
                  unsigned char* velm_mark) {
  velm_mark[0] = mark_as_is(field[0]);
  velm_mark[1] = 0;
  if (mode != MARK_CONVERT || field[0] == 0) return;
  // A single-byte character followed by a lead byte is the first half of a
  // double-byte character cut off by the field width: a one-byte text.
  const bool one_byte = !is_sjis_lead(field[0]) && (field[1] == 0 || is_sjis_lead(field[1]));
  for (const CommentEntry& entry : table) {
    const unsigned char* text = entry.bytes + kCommentTextOffset;
    if (text[0] == field[0] && (one_byte || text[1] == field[1])) {
      velm_mark[0] = entry.bytes[kCommentLetterOffset];
      return;
    }
  }
}

}  // namespace ruzuda

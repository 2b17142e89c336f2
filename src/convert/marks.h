#pragma once

#include "convert/conversion_options.h"
#include "formats/comment_table.h"

namespace ruzuda {

// The mark letters and mark_letter_index are the comment table's
// (formats/comment_table.h), whose entries they select.

// The VELM mark byte into both bytes of QUON field 0.
void mark_to_quon(unsigned char mark, MarkMode mode, const CommentTable& table,
                  unsigned char* field);

// QUON field 0 (two bytes) into VELM bytes 598 and 599.
void mark_to_velm(const unsigned char* field, MarkMode mode, const CommentTable& table,
                  unsigned char* velm_mark);

}  // namespace ruzuda

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/conversion_options.h"
#include "formats/comment_table.h"
#include "text/field_text.h"
#include "text/words.h"

namespace ruzuda {

// The words that tell a person what a conversion refused or left out, as they
// follow "name: " in a note, in the language asked for (UTF-8). Every front end
// that shows them builds them here, so that they read the same everywhere.

// A byte as a person can recognise it: 0x4B ('K'), or 0x81 alone.
std::string byte_text(unsigned char byte);

// The refused QUON line number (counted from 1) at line (length bytes, through
// its LF): "line 3: not a QUON line: " and what is wrong with it, a character
// of it shown as show can (field_text.h). too_long says that the line ran past
// the line limit, and so none of it is at hand.
std::string quon_line_refusal(Language language, std::uint64_t number, const char* line,
                              std::size_t length, bool too_long, ShowCharacter show = nullptr);

// What follows that note when alike later lines are refused the same way
// ("; 3 later lines are refused the same way"); empty for none.
std::string later_refusals_text(Language language, std::uint64_t alike);

// Comment data of comment_bytes bytes, read into table, that was refused:
// "not comment data: " and the first entry that made it so.
std::string comment_data_refusal(Language language, const CommentTable& table,
                                 std::size_t comment_bytes);

// The bytes at the end of the input that were no whole unit of direction's
// input, as the warning follows kWarningPrefix.
std::string unconverted_tail_warning(Language language, Direction direction, std::uint64_t bytes);

// What comes before a warning, after "name: ".
inline constexpr Words kWarningPrefix = words("warning: ");

}  // namespace ruzuda

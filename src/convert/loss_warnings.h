#pragma once

#include <string>
#include <string_view>

#include "convert/conversion_options.h"
#include "convert/conversion_state.h"
#include "convert/losses.h"
#include "text/field_text.h"
#include "text/result_code.h"
#include "text/words.h"

namespace ruzuda {

// The warning for the units with losses of kind, in language (UTF-8), as it
// follows "name: " and kWarningPrefix on standard error: how many units, and
// the first of them with its field and what it held, a field's text shown as
// show can (quoted_field_text). Empty when tally counts no unit.
std::string loss_warning(Language language, LossKind kind, const LossTally& tally,
                         ShowCharacter show = nullptr);

// What shows that a QUON input whose first lines look like UTF-8 text is so,
// in language, on the lines the run ended with result looked at: those
// converted, and a line refused ("line 1 begins with a byte-order mark").
// Empty when the input is a VELM file or does not look so.
std::string utf8_text_sign(Language language, Direction direction, const ConversionState& state,
                           ResultCode result);

// The warning for such an input, with the sign as its argument, as it follows
// kWarningPrefix. It says what was seen and where, not what to do, which each
// front end adds in words of its own that hold this warning whole.
inline constexpr Words kUtf8TextWarning =
    words("the file looks like UTF-8 text (%s), but a QUON file is Shift_JIS");

// The UTF-16 byte-order mark that a QUON input begins with, as "FF FE" or
// "FE FF", when the run, ended with result, reached its first line. Empty
// when the input is a VELM file or has no such mark.
std::string utf16_byte_order_mark(Direction direction, const ConversionState& state,
                                  ResultCode result);

// The warning for such an input, with the mark as its argument, as it follows
// kWarningPrefix; as the UTF-8 one, it says what was seen, not what to do.
inline constexpr Words kUtf16TextWarning = words(
    "the file looks like UTF-16 text (line 1 begins with the byte-order mark %s), but a QUON file "
    "is Shift_JIS");

}  // namespace ruzuda

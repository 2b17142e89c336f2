#pragma once

#include <string>
#include <string_view>

#include "convert/conversion_options.h"
#include "convert/conversion_state.h"
#include "convert/losses.h"
#include "text/result_code.h"
#include "text/words.h"

namespace ruzuda {

// The warning for the units with losses of kind, in language (UTF-8), as it
// follows "name: warning: " on standard error: how many units, and the first
// of them with its field and what it held. Empty when tally counts no unit.
std::string loss_warning(Language language, LossKind kind, const LossTally& tally);

// The warning for a QUON input whose first lines look like UTF-8 text, as it
// follows "name: warning: ", on the lines the run ended with result looked
// at: those converted, and a line refused. It says what was seen and where,
// not what to do, which each front end adds in its own words. Empty when the
// input is a VELM file or does not look so.
std::string utf8_text_warning(Direction direction, const ConversionState& state, ResultCode result);

// The warning for a QUON input that begins with a UTF-16 byte-order mark, in
// language, as it follows "name: warning: ", once the run reached its first
// line. As the UTF-8 warning, it says what was seen, not what to do. Empty
// when the input is a VELM file or has no such mark.
std::string utf16_text_warning(Language language, Direction direction, const ConversionState& state,
                               ResultCode result);

}  // namespace ruzuda

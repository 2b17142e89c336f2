#pragma once

#include <string>

#include "convert/conversion_options.h"
#include "convert/conversion_state.h"
#include "convert/losses.h"
#include "text/result_code.h"

namespace ruzuda {

// The warning for the units with losses of kind, in words, as it follows
// "name: warning: " on standard error: how many units, and the first of them
// with its field and what it held. Empty when tally counts no unit.
std::string loss_warning(LossKind kind, const LossTally& tally);

// The warning for a QUON input whose first lines look like UTF-8 text, as it
// follows "name: warning: ", on the lines the run ended with result looked
// at: those converted, and a line refused. It says what was seen and where,
// not what to do, which each front end adds in its own words. Empty when the
// input is a VELM file or does not look so.
std::string utf8_text_warning(Direction direction, const ConversionState& state, ResultCode result);

}  // namespace ruzuda

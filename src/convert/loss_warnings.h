#pragma once

#include <string>
#include <string_view>

#include "convert/conversion_state.h"
#include "convert/losses.h"
#include "text/result_code.h"

namespace ruzuda {

// The warning for the units with losses of kind, in words, as it follows
// "name: warning: " on standard error: how many units, and the first of them
// with its field and what it held. Empty when tally counts no unit.
std::string loss_warning(LossKind kind, const LossTally& tally);

// The warning that a QUON input looks like UTF-8 text, as it follows
// "name: warning: ", when the lines of state's run that it reached (those
// converted, and the one refused with result) do; empty otherwise.
// input_word and copy_word are the input's name and the name of a Shift_JIS
// copy of it, as the person writes them in the command that makes the copy.
std::string utf8_warning(const ConversionState& state, ResultCode result,
                         std::string_view input_word, std::string_view copy_word);

}  // namespace ruzuda

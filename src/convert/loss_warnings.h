#pragma once

#include <string>

#include "convert/losses.h"

namespace ruzuda {

// The warning for the units with losses of kind, in words, as it follows
// "name: warning: " on standard error: how many units, and the first of them
// with its field and what it held. Empty when tally counts no unit.
std::string loss_warning(LossKind kind, const LossTally& tally);

}  // namespace ruzuda

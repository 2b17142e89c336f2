/*
 * Tallies losses by kind, unit by unit or by merging whole stretches; both keep the earliest place
 * only if input arrives in order.
 */
#include "convert/losses.h"

namespace ruzuda {

void add_unit_losses(Losses& losses, const UnitLosses& unit, std::uint64_t unit_index) {
  for (std::size_t kind = 0; kind < kLossKindCount; ++kind) {
    if (!unit.has(static_cast<LossKind>(kind))) continue;
    LossTally& tally = losses.kinds[kind];
    if (tally.units == 0) {
      tally.first_unit = unit_index;
      tally.first = unit.first[kind];
    }
    ++tally.units;
  }
}

void add_losses(Losses& losses, const Losses& later, std::uint64_t offset) {
  for (std::size_t kind = 0; kind < kLossKindCount; ++kind) {
    const LossTally& more = later.kinds[kind];
    if (more.units == 0) continue;
    LossTally& tally = losses.kinds[kind];
    if (tally.units == 0) {
      // later counts its units from 0, so with offset 2048 its unit 5 becomes unit 2053 here.
      tally.first_unit = offset + more.first_unit;
      tally.first = more.first;
    }
    tally.units += more.units;
  }
}

}  // namespace ruzuda

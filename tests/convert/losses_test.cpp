// The counting of losses: each unit counts once per kind, the first place is
// the first unit's, and pieces added in order give what one pass gives.
#include "convert/losses.h"

#include <vector>

#include "gtest/gtest.h"

namespace ruzuda {
namespace {

UnitLosses unit_with(LossKind kind, std::uint8_t field) {
  UnitLosses unit;
  // Cleared before the first note, because note returns null for a kind that is already set and
  // the arrow below would go through it.
  unit.kinds = 0;
  unit.note(kind)->field = field;
  return unit;
}

TEST(Losses, AUnitKeepsItsFirstFieldOfEachKind) {
  UnitLosses unit;
  unit.kinds = 0;
  unit.note(kLossFieldCut)->field = 3;
  // The null tells the caller that the place is taken, so a later field cannot replace the first.
  EXPECT_EQ(unit.note(kLossFieldCut), nullptr);
  unit.note(kLossDateCopied)->field = 6;
  EXPECT_TRUE(unit.has(kLossFieldCut));
  EXPECT_TRUE(unit.has(kLossDateCopied));
  EXPECT_FALSE(unit.has(kLossFieldUnreadable));
  EXPECT_EQ(unit.first[kLossFieldCut].field, 3);
}

TEST(Losses, PiecesAddedInOrderGiveWhatOnePassGives) {
  // Units 0 to 9: a cut field in 2, 5 and 9, a date in 5 and 7.
  std::vector<UnitLosses> units(10);
  for (UnitLosses& unit : units) unit.kinds = 0;
  // The first cut field has the highest number, 12 against 3 and 8, so picking the lowest field
  // instead of the earliest unit would fail.
  units[2] = unit_with(kLossFieldCut, 12);
  units[5] = unit_with(kLossFieldCut, 3);
  units[5].note(kLossDateCopied)->field = 6;
  units[7] = unit_with(kLossDateCopied, 6);
  units[9] = unit_with(kLossFieldCut, 8);

  Losses whole;
  for (std::size_t k = 0; k < units.size(); ++k) add_unit_losses(whole, units[k], k);
  EXPECT_EQ(whole.kinds[kLossFieldCut].units, 3u);
  EXPECT_EQ(whole.kinds[kLossFieldCut].first_unit, 2u);
  EXPECT_EQ(whole.kinds[kLossFieldCut].first.field, 12);
  EXPECT_EQ(whole.kinds[kLossDateCopied].units, 2u);
  EXPECT_EQ(whole.kinds[kLossDateCopied].first_unit, 5u);
  EXPECT_EQ(whole.kinds[kLossFieldUnreadable].units, 0u);

  // Pieces of 3 and 4 leave a short last piece, 1 puts each unit on its own and 10 is one pass
  // again.
  for (const std::size_t piece : {1, 3, 4, 10}) {
    SCOPED_TRACE(piece);
    Losses merged;
    for (std::size_t start = 0; start < units.size(); start += piece) {
      Losses part;
      for (std::size_t k = start; k < std::min(units.size(), start + piece); ++k) {
        // Counted from the start of the piece; add_losses adds the start back. With pieces of 4,
        // unit 5 is number 1 of the piece that starts at 4.
        add_unit_losses(part, units[k], k - start);
      }
      add_losses(merged, part, start);
    }
    // Includes the kind that no unit has, so merging empty parts must leave its first place as it
    // was.
    for (std::size_t kind = 0; kind < kLossKindCount; ++kind) {
      EXPECT_EQ(merged.kinds[kind].units, whole.kinds[kind].units);
      EXPECT_EQ(merged.kinds[kind].first_unit, whole.kinds[kind].first_unit);
      EXPECT_EQ(merged.kinds[kind].first.field, whole.kinds[kind].first.field);
    }
  }
}

}  // namespace
}  // namespace ruzuda

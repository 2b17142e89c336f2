#pragma once

#include <array>
#include <cstdint>

#include "convert/dates.h"
#include "formats/quon_line.h"

namespace ruzuda {

// What a conversion leaves out or makes of its input that the person would
// not expect, because the other format cannot hold it. The output is what the
// conversion rules make of the input all the same; these are only counted, so
// that the person can be told.
enum LossKind : std::uint8_t {
  kLossFieldCut,         // toward VELM: a field longer than its range, cut to fit
  kLossDateCopied,       // toward VELM: a date in no form the record takes, copied as it is
  kLossFieldUnreadable,  // toward QUON: a field that its line does not read back as
  kLossMarkDropped,      // toward VELM: a classification mark written as no mark
  kLossFieldIgnored,     // toward VELM: text in a field that has no place in the record
  kLossContactsJoined,   // toward VELM: contacts ended by CR alone, read as one line
  kLossBlankLine,        // toward VELM: a blank line, written as an empty record
  kLossDoubledQuotes,    // toward VELM: a field with doubled quotes, stored with them
  kLossKindCount,
};

// Where in one unit (a QUON line or a VELM record) a loss was first met.
struct LossPlace {
  std::uint8_t field = 0;                    // the QUON field, counted from 0
  std::uint32_t bytes = 0;                   // the bytes the field held
  std::uint32_t kept = 0;                    // the bytes the other side keeps of them
  FieldReadBack why = FieldReadBack::kSame;  // for kLossFieldUnreadable
  bool refused_on_reading = false;           // and whether reading its line back refuses it
  unsigned char date[kQuonDateWidth] = {};   // the date field as it was, for kLossDateCopied
  // For kLossMarkDropped: the mark text as the field holds it, and whether it
  // was looked up in the comment data (MARK_CONVERT) or taken as it is.
  unsigned char mark[QUON_WIDTHS[kQuonMarkField]] = {};
  bool mark_looked_up = false;
  std::uint32_t contacts = 0;  // for kLossContactsJoined: the contacts the line held
};

// The losses of one unit: which kinds it had, each with its first field.
// Only kinds is cleared for each unit; a place is written with its kind.
static_assert(kLossKindCount <= 8, "a unit's loss kinds are the bits of one byte");
struct UnitLosses {
  std::uint8_t kinds = 0;  // bit k for LossKind k
  LossPlace first[kLossKindCount];

  bool has(LossKind kind) const { return (kinds >> kind & 1) != 0; }
  // Notes a loss of kind unless the unit has one already; gives the place to
  // fill, or nullptr when an earlier field holds it.
  LossPlace* note(LossKind kind) {
    if (has(kind)) return nullptr;
    kinds = static_cast<std::uint8_t>(kinds | 1u << kind);
    return &first[kind];
  }
};

// The units with losses of one kind, and the first of them.
struct LossTally {
  std::uint64_t units = 0;
  std::uint64_t first_unit = 0;  // counted from 0; meaningful once units > 0
  LossPlace first;
};

// The losses of a run, or of one piece of it, by kind.
struct Losses {
  std::array<LossTally, kLossKindCount> kinds{};
};

// Adds the losses of unit (counted from 0), which follows every unit added so far.
void add_unit_losses(Losses& losses, const UnitLosses& unit, std::uint64_t unit_index);

// Adds the losses of a later stretch of units whose first is unit offset.
void add_losses(Losses& losses, const Losses& later, std::uint64_t offset);

}  // namespace ruzuda

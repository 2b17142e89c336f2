#pragma once

#include <cstdint>

#include "formats/comment_table.h"

namespace ruzuda {

enum Direction : std::uint8_t {
  VELM_TO_QUON = 0,  // read the VELM file, write the QUON file
  QUON_TO_VELM = 1,  // read the QUON file, write the VELM file
};

enum MarkMode : std::uint8_t {
  MARK_AS_IS = 0,
  MARK_CONVERT = 1,
};

// What a conversion is asked to do; the same for every unit of a run.
struct ConversionOptions {
  Direction direction = QUON_TO_VELM;
  MarkMode mark_mode = MARK_AS_IS;
  // The comment data file's entries, read only; with MARK_CONVERT they say
  // which text each mark letter stands for.
  const CommentTable* comment_table = nullptr;
};

}  // namespace ruzuda

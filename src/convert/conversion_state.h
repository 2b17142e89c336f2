#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/losses.h"
#include "formats/quon_line.h"
#include "formats/velm_record.h"
#include "text/utf8_probe.h"

namespace ruzuda {

// What a conversion has done so far, and the room it reuses for every unit.
// It knows nothing of where the bytes come from or go to.
struct ConversionState {
  // The current record, fields and outgoing line, reused for every record.
  VelmRecord record{};
  QuonFields fields{};
  LineBuffer line{};
  const char* in_line = nullptr;   // the QUON line just read, where the input holds it
  std::size_t in_line_length = 0;  // its bytes in the input, through its LF

  // Progress: the input's size, the bytes of the units converted and the
  // units themselves.
  std::int64_t progress_total = 0;
  std::int64_t bytes_done = 0;
  std::uint64_t record_count = 0;
  int shown_percent = -1;             // the percentage of the progress text last built
  std::int64_t next_progress_at = 0;  // bytes_done from which the percentage may differ
  // The text of the progress line: progress_lead, then the percentage. The
  // lead is what the front end's console needs before every redraw (the
  // program's restores the saved cursor); empty unless it is set.
  std::string_view progress_lead;
  std::string progress_text;

  // Bytes at the end of the input that were neither a whole record nor a line,
  // and so were not converted.
  std::uint64_t unconverted_tail = 0;
  // A QUON line longer than a line may be, being read past without being held:
  // its bytes so far (0 while there is none) and its first byte, which tells
  // whether it is a line after all should the input end inside it.
  std::uint64_t overlong_bytes = 0;
  unsigned char overlong_first = 0;
  // What the formats forced the units converted to leave out, and the losses
  // of the unit just converted, counted once it is accounted for.
  Losses losses;
  UnitLosses unit_losses;
  // The signs of UTF-8 in the first lines of a QUON input.
  Utf8Probe utf8_probe;
};

}  // namespace ruzuda

/*
 * Gathers evidence, line by line, of whether a text is UTF-8, and gives the verdict later. Lines
 * must be fed in order to one probe, which keeps the first sign and the first refused line; the
 * verdict weighs their indexes against the number of lines reached.
 */
#include "text/utf8_probe.h"

namespace ruzuda {
namespace {

constexpr bool is_continuation(unsigned char byte) {
  return byte >= 0x80 && byte <= 0xBF;
}

}  // namespace

// Reads text[0] without looking at length, so length must be at least 1. An ASCII byte gives 0
// too, which is why the probe steps over those itself.
std::size_t utf8_sequence_length(const unsigned char* text, std::size_t length) {
  const unsigned char lead = text[0];
  std::size_t size = 0;
  // The second byte's range, narrower after some leads: no overlong forms, no
  // surrogates, nothing beyond U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (size > length || text[1] < low || text[1] > high) return 0;
  for (std::size_t i = 2; i < size; ++i) {
    if (!is_continuation(text[i])) return 0;
  }
  return size;
}

void probe_utf8_line(Utf8Probe& probe, const unsigned char* line, std::size_t length) {
  if (probe.lines >= kUtf8ProbeLines) return;
  const std::uint64_t index = probe.lines++;
  std::size_t i = 0;
  if (index == 0 && length >= 2 && line[0] == 0xFF && line[1] == 0xFE) {
    probe.utf16_mark = Utf16Mark::kLittleEndian;
  }
  if (index == 0 && length >= 2 && line[0] == 0xFE && line[1] == 0xFF) {
    probe.utf16_mark = Utf16Mark::kBigEndian;
  }
  if (index == 0 && length >= 3 && line[0] == 0xEF && line[1] == 0xBB && line[2] == 0xBF) {
    probe.sign = Utf8Sign::kByteOrderMark;
    probe.sign_length = 3;
    i = 3;
  }
  while (i < length) {
    if (line[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t size = utf8_sequence_length(line + i, length - i);
    if (size == 0) {
      // The field starts at the largest value, so the first refused line stays. A sign found
      // earlier in the same line is kept.
      if (probe.foreign_line > index) probe.foreign_line = index;
      return;
    }
    if (probe.sign == Utf8Sign::kNone) {
      probe.sign = Utf8Sign::kSequence;
      probe.sign_line = index;
      probe.sign_offset = i;
      probe.sign_length = size;
    }
    i += size;
  }
}

bool looks_like_utf8(const Utf8Probe& probe, std::uint64_t lines_reached) {
  if (probe.sign == Utf8Sign::kByteOrderMark) return lines_reached > 0;
  return probe.sign == Utf8Sign::kSequence && probe.sign_line < lines_reached &&
         probe.foreign_line >= lines_reached;
}

}  // namespace ruzuda

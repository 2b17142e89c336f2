#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace ruzuda {

// The lines from the start of a text that are looked at for signs of UTF-8.
inline constexpr std::uint64_t kUtf8ProbeLines = 8;

enum class Utf8Sign : std::uint8_t {
  kNone,
  kByteOrderMark,  // the text begins with EF BB BF
  kSequence,       // a multi-byte sequence that is valid UTF-8
};

// A byte-order mark of UTF-16 at the start of a text.
enum class Utf16Mark : std::uint8_t {
  kNone,
  kLittleEndian,  // FF FE
  kBigEndian,     // FE FF
};

// What the first lines of a text tell about its being UTF-8, line by line, so
// that a verdict can be given for however many of them a run reached; and
// whether it begins as UTF-16 text does, which no UTF-8 text does.
struct Utf8Probe {
  Utf16Mark utf16_mark = Utf16Mark::kNone;
  std::uint64_t lines = 0;  // lines looked at
  Utf8Sign sign = Utf8Sign::kNone;
  std::uint64_t sign_line = 0;  // the first sign's line, counted from 0
  std::size_t sign_offset = 0;  // and its byte in that line, from 0
  std::size_t sign_length = 0;  // and its bytes
  std::uint64_t foreign_line = std::numeric_limits<std::uint64_t>::max();  // first line with a
                                                                           // byte UTF-8 refuses
};

// Looks at the next line of the text; once kUtf8ProbeLines lines were looked
// at, does nothing.
void probe_utf8_line(Utf8Probe& probe, const unsigned char* line, std::size_t length);

// The length of the valid multi-byte UTF-8 sequence at text[0], or 0 when none
// begins there; never reads past length bytes.
std::size_t utf8_sequence_length(const unsigned char* text, std::size_t length);

// Whether the first lines_reached lines look like UTF-8 text: they begin with
// a byte-order mark, or they hold a valid multi-byte sequence and no byte that
// UTF-8 refuses. Shift_JIS text seldom passes: its lead bytes 0x81 to 0x9F and
// its half-width katakana cannot begin a sequence.
bool looks_like_utf8(const Utf8Probe& probe, std::uint64_t lines_reached);

}  // namespace ruzuda

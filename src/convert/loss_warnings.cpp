#include "convert/loss_warnings.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "formats/velm_record.h"
#include "text/byte_search.h"
#include "text/utf8_probe.h"

namespace ruzuda {
namespace {

// "1 line has" or "12 lines have".
std::string units_have(std::uint64_t count, std::string_view unit) {
  return std::to_string(count) + " " + std::string(unit) + (count == 1 ? " has" : "s have");
}

// Places are counted from 1, as a person counts lines, records and fields.
std::string first_place(std::string_view unit, const LossTally& tally) {
  return "(first: " + std::string(unit) + " " + std::to_string(tally.first_unit + 1) + ", field " +
         std::to_string(tally.first.field + 1) + ", ";
}

// Bytes of a field as the person can read them: printable ASCII as it is,
// every other byte as \xNN, all in double quotes.
std::string quoted_bytes(const unsigned char* bytes, std::size_t size) {
  std::string text = "\"";
  for (std::size_t i = 0; i < size; ++i) {
    char hex[8];
    if (bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '"' && bytes[i] != '\\') {
      text += static_cast<char>(bytes[i]);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", bytes[i]);
      text += hex;
    }
  }
  return text + "\"";
}

std::string read_back_text(FieldReadBack why) {
  switch (why) {
    case FieldReadBack::kLineFeed:
      return "a line feed in it ends the line";
    case FieldReadBack::kEndsEarly:
      return "a double quote and a comma in it end it early";
    case FieldReadBack::kRunsPastEnd:
    case FieldReadBack::kSame:
      break;
  }
  return "a double quote at its end makes the closing quote part of it";
}

}  // namespace

std::string loss_warning(LossKind kind, const LossTally& tally) {
  if (tally.units == 0) return {};
  switch (kind) {
    case kLossFieldCut:
      return units_have(tally.units, "line") +
             " a field longer than the VELM record keeps, cut to fit " +
             first_place("line", tally) + std::to_string(tally.first.bytes) + " bytes kept as " +
             std::to_string(tally.first.kept) + ")";
    case kLossDateCopied: {
      const unsigned char* text = tally.first.date;
      const std::size_t size = find_byte(text, 0, kQuonDateWidth, 0);
      return units_have(tally.units, "line") +
             " a date in no form the VELM file takes, copied as its first six bytes " +
             first_place("line", tally) + quoted_bytes(text, size) + " kept as " +
             quoted_bytes(text, std::min<std::size_t>(size, kVelmDateLength)) + ")";
    }
    case kLossFieldUnreadable:
    case kLossKindCount:
      break;
  }
  return units_have(tally.units, "record") +
         " a field that its QUON line does not read back as it is " + first_place("record", tally) +
         std::to_string(tally.first.bytes) + " bytes: " + read_back_text(tally.first.why) + ")";
}

std::string utf8_text_warning(Direction direction, const ConversionState& state,
                              ResultCode result) {
  if (direction != QUON_TO_VELM) return {};
  const std::uint64_t reached = state.record_count + (result == RESULT_QUON_DATA_ERROR ? 1 : 0);
  const Utf8Probe& probe = state.utf8_probe;
  if (!looks_like_utf8(probe, reached)) return {};
  const std::string sign = probe.sign == Utf8Sign::kByteOrderMark
                               ? "line 1 begins with a byte-order mark"
                               : "line " + std::to_string(probe.sign_line + 1) + ", byte " +
                                     std::to_string(probe.sign_offset + 1) +
                                     ": a UTF-8 sequence of " + std::to_string(probe.sign_length) +
                                     " bytes";
  return "the file looks like UTF-8 text (" + sign + "), but a QUON file is Shift_JIS";
}

}  // namespace ruzuda

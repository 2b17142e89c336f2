/*
 * Builds test input by plain arithmetic on a contact's index, so the same arguments give the same
 * bytes in every run. Two builders loop over contacts and fill six text ranges or fields with runs
 * of one letter; the third fills fixed ranges of a single record.
 */
#include "support/sample_contacts.h"

#include <cstddef>
#include <iterator>
#include <utility>

#include "formats/velm_record.h"

namespace ruzuda::test {

std::string velm_records(int count) {
  constexpr std::size_t kTextRanges[] = {46, 86, 336, 376, 452, 502};  // 40 bytes each
  std::string records;
  records.reserve(kVelmRecordSize * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::string record(kVelmRecordSize, '\0');
    const std::string number = "#" + std::to_string(i);
    record.replace(0, number.size(), number);
    for (std::size_t k = 0; k < std::size(kTextRanges); ++k) {
      // Modulo 41 keeps the length within 0 to 40, so no range spills into the next. Contact 1 at
      // k = 2 gets (5 + 14) % 41 = 19 letters 'd' from offset 336.
      const std::size_t length = (static_cast<std::size_t>(i) * (k + 3) + k * 7) % 41;
      record.replace(kTextRanges[k], length, length, static_cast<char>('a' + (i + k) % 26));
    }
    records += record;
  }
  return records;
}

std::string quon_lines(int count) {
  constexpr int kTextFields[] = {8, 9, 14, 15, 20, 21};  // 40 bytes wide each
  std::string lines;
  for (int i = 0; i < count; ++i) {
    std::string fields[52];
    fields[3] = "#" + std::to_string(i);
    for (std::size_t k = 0; k < std::size(kTextFields); ++k) {
      const std::size_t length = (static_cast<std::size_t>(i) * (k + 5) + k * 3) % 41;
      fields[kTextFields[k]] = std::string(length, static_cast<char>('A' + (i + k) % 26));
    }
    for (const std::string& field : fields) {
      // An empty field is its comma alone, without quotes; the last field has a comma too, so a
      // line holds 52.
      if (!field.empty()) lines += "\"" + field + "\"";
      lines += ",";
    }
    lines += "\r\n";
  }
  return lines;
}

std::string velm_record_with_full_ranges(char fill) {
  std::string record(kVelmRecordSize, '\0');
  for (const auto& [offset, length] : {std::pair<std::size_t, std::size_t>{0, 138},
                                       {182, 28},
                                       {230, 32},
                                       {274, 44},
                                       {330, 98},
                                       {440, 52},
                                       {502, 40},
                                       {598, 1}}) {
    // As many bytes go out as come in, so the record keeps its size and the later offsets stay
    // right.
    record.replace(offset, length, length, fill);
  }
  return record;
}

}  // namespace ruzuda::test

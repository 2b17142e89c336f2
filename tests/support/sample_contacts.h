#pragma once

// Invented contacts for end-to-end runs, in either file format.

#include <string>

namespace ruzuda::test {

// count VELM records: contact i has text ranges of differing lengths, so that
// the QUON lines they become differ in length, and its number in the name, so
// that no two are alike.
std::string velm_records(int count);

// count QUON lines of differing lengths in the same way, each ending in CR LF.
std::string quon_lines(int count);

// One VELM record with every range the conversion reads or writes filled to
// its length with fill, and 0 bytes between them.
std::string velm_record_with_full_ranges(char fill);

}  // namespace ruzuda::test

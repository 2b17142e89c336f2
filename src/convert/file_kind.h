#pragma once

#include <cstddef>
#include <cstdint>

namespace ruzuda {

// What the first bytes of a file plainly are, told so that a VELM file named
// where the QUON file belongs (or the other way round) is refused before it is
// converted into junk. The rule is made so that no file whose conversion by
// the file's own kind yields a contact is ever taken for the other kind:
//
// - VELM records: the first 768 bytes (or all there are) hold a 0 byte, the
//   file does not begin as UTF-16 text does (a byte-order mark, or a quote or
//   a comma paired with a 0 byte), and its first line, read as a QUON input
//   is read, yields no contact: the reader refuses it, or it is the whole
//   file and no line at all. A QUON input of that kind converts nothing.
// - QUON text: the first 768 bytes hold no 0 byte (the file may be shorter)
//   and begin with a line, ended by its LF among them, that holds the 23
//   fields of a QUON line, each empty or quoted and ended by its comma. A
//   VELM input of that kind converts text into junk records.
// - No opinion: anything else, the empty file among it.
enum class FileKind : std::uint8_t {
  kNoOpinion,
  kVelmRecords,
  kQuonText,
};

// Tells what the size bytes at data, the first bytes of a file, plainly are;
// whole says that no byte follows them. A part shorter than 768 bytes that is
// not the whole file may leave no opinion where the whole file would give one.
FileKind plain_file_kind(const unsigned char* data, std::size_t size, bool whole);

}  // namespace ruzuda

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ruzuda {

// A descriptor (POSIX) or a HANDLE (Windows), as the calls that give an output
// back take it.
using SystemHandle = std::intptr_t;
inline constexpr SystemHandle kNoSystemHandle = -1;

// A file the program made beside an output, which is removed unless it is
// kept: the new file that replaces an output, or a copy of one.
inline constexpr std::size_t kMadeLeafSize = 48;
struct MadeFile {
  SystemHandle handle = kNoSystemHandle;  // open for reading and writing
  SystemHandle folder = kNoSystemHandle;  // where it is, on a system that removes it by name
  char leaf[kMadeLeafSize] = {};          // its name there
};

// The new file that takes an output's place once a run has written it whole.
struct Replacement {
  MadeFile file;
  std::string path;    // its whole name, where the system renames by whole names
  std::string target;  // the name of the file it replaces: in its folder, or whole
};

}  // namespace ruzuda

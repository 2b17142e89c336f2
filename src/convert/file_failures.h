#pragma once

#include <cstdint>

#include "text/result_code.h"
#include "text/words.h"

namespace ruzuda {

// The file that could not be opened, read, written or closed.
enum class FailedFile : std::uint8_t { kVelm, kQuon, kComment, kInterface };

// What failed with a file, in the words every front end tells it with after
// the file's name.
struct FileFailure {
  ResultCode code;
  FailedFile file;
  Words what;
};

// The failure that code stands for, or nullptr for a code that is no failure
// of opening, reading, writing or closing a file.
const FileFailure* file_failure(ResultCode code);

}  // namespace ruzuda

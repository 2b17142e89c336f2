#pragma once

#include <iconv.h>

namespace ruzuda {

// What a POSIX console holds beside the buffering every system shares: the
// conversion, where the texts go to a terminal (or a person) in a character set
// other than code page 932.
struct ConsoleSystem {
  bool converts = false;
  iconv_t converter{};  // open while converts
};

}  // namespace ruzuda

#include "text/file_name.h"

namespace ruzuda {

const std::string& complete_file_name(std::string& name) {
  // No Shift_JIS trail byte is 0x2E, so a plain byte search is exact.
  if (name.find('.') == std::string::npos) name += ".DAT";
  return name;
}

}  // namespace ruzuda

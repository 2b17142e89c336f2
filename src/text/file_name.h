#pragma once

#include <string>

namespace ruzuda {

// Appends ".DAT" when the name holds no period anywhere (directory part
// included), and gives back the name to open. A second call changes nothing.
const std::string& complete_file_name(std::string& name);

}  // namespace ruzuda

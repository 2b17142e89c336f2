#pragma once

namespace ruzuda {

// A file-size limit (ulimit -f) then makes a write fail with EFBIG, reported
// like a full disk, instead of ending the process halfway through a file.
void ignore_file_size_signal();

}  // namespace ruzuda

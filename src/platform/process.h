#pragma once

namespace ruzuda {

// A file-size limit (ulimit -f) then makes a write fail with EFBIG, reported
// like a full disk, instead of ending the process halfway through a file.
void ignore_file_size_signal();

// Opens /dev/null on any of descriptors 0, 1 and 2 that the program was
// started without. Otherwise the first file opened would take that number,
// and the console would print into a data file or the keys be read from one.
void ensure_standard_descriptors();

}  // namespace ruzuda

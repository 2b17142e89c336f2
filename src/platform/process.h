#pragma once

namespace ruzuda {

// A write that goes beyond a file-size limit (ulimit -f) or into a pipe that no
// one reads any more then fails with EFBIG or EPIPE, reported like a full disk
// or dropped by the console, instead of ending the process halfway through a
// file with nothing said.
void ignore_write_failure_signals();

// Opens /dev/null on any of descriptors 0, 1 and 2 that the program was
// started without. Otherwise the first file opened would take that number,
// and the console would print into a data file or the keys be read from one.
void ensure_standard_descriptors();

// Gives main's arguments in the program's own encoding of file names, so that
// what was typed opens that file. POSIX names are bytes and argv stays as it
// is; on Windows the command line is taken as the system holds it, in UTF-16,
// and converted to UTF-8.
void take_program_arguments(int& argc, char**& argv);

}  // namespace ruzuda

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_stream.h"

// The system's side of a FileStream: the few descriptor calls that the
// buffering in file_stream.cpp is built on. Used only inside src/platform.
namespace ruzuda::file_system {

struct FileInfo {
  bool regular = false;  // a plain file, which can be emptied and cut back
  std::int64_t size = 0;
};

// Opens name for mode, binary and not inherited by programs started later. An
// output mode creates a missing file but never empties one (that waits for the
// same-file check). An append mode writes every byte at the end. Returns the
// descriptor, or -1.
int open_file(const std::string& name, OpenMode mode);

bool file_info(int fd, FileInfo& info);

// The name of a device that Windows opens in place of a file in every folder
// and with any extension: CON, PRN, AUX, COM1 to COM9, LPT1 to LPT9, CONIN$
// and CONOUT$ as the last part of name (NUL is left to be what it is, an
// empty input and an output that takes everything). Never on POSIX, where a
// device is named by its own path.
bool names_reserved_device(std::string_view name);

// A character device named by its full path (/dev/null, /dev/tty). Never on
// Windows.
bool names_character_device(const std::string& name);

// Whether two open descriptors are on one file (the same name twice, a link).
// False when that cannot be told.
bool same_file(int fd, int other_fd, bool& same);

// One read of up to size bytes at offset, going on after an interruption,
// without the descriptor's place mattering: several threads may read one
// file so at once. The bytes moved, 0 at or past the end of the file, -1 on
// failure with its reason in failure (as last_error, but kept by the thread
// that read).
std::ptrdiff_t read_some_at(int fd, void* data, std::size_t size, std::int64_t offset,
                            int& failure);

// The descriptor's place in its file, -1 when it has none (a pipe); and
// setting it.
std::int64_t file_position(int fd);
bool set_file_position(int fd, std::int64_t offset);

// Sets the file's length; bytes beyond it are given up.
bool truncate_file(int fd, std::int64_t size);

// One read or write, going on after an interruption: the bytes moved, 0 at the
// end of the file, -1 on failure.
std::ptrdiff_t read_some(int fd, void* data, std::size_t size);
std::ptrdiff_t write_some(int fd, const void* data, std::size_t size);

bool close_file(int fd);

// The reason of the last of these calls that failed, as an error number of
// errno (ENOENT, ENOSPC, ...), read right after it, before any other call.
int last_error();

}  // namespace ruzuda::file_system

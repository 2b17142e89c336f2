// An include guard, not #pragma once: the tests' fault-injecting build of this
// seam includes it a second time with file_system defined as another name,
// to declare the system's own calls beside its own (see
// tests/support/faulty_file_system.cpp).
#ifndef RUZUDA_PLATFORM_FILE_SYSTEM_H
#define RUZUDA_PLATFORM_FILE_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_stream.h"
#include "platform/made_file.h"

// The system's side of a FileStream: the few descriptor calls that the
// buffering in file_stream.cpp is built on, and those that give an output back
// as it was. Used only inside src/platform. The tests build a version of the
// platform layer in which this seam fails the calls they choose.
namespace ruzuda::file_system {

struct FileInfo {
  bool regular = false;  // a plain file, which can be cut back, replaced and restored
  std::int64_t size = 0;
};

// Opens name for mode, binary and not inherited by programs started later. An
// output mode creates a missing file (created then tells so) but never empties
// one. An append mode writes every byte at the end. Returns the descriptor, or
// -1.
int open_file(const std::string& name, OpenMode mode, bool& created);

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

// One read, going on after an interruption: the bytes moved, 0 at the end of
// the file, -1 on failure.
std::ptrdiff_t read_some(int fd, void* data, std::size_t size);

// One write: the bytes moved, -1 on failure. A write that a signal interrupts
// before it moved anything fails with EINTR (last_error), and the caller tries
// again; one may move fewer bytes than asked.
std::ptrdiff_t write_some(int fd, const void* data, std::size_t size);

bool close_file(int fd);

// The reason of the last of these calls that failed, as an error number of
// errno (ENOENT, ENOSPC, ...), read right after it, before any other call.
int last_error();

// --- Giving an output back ---------------------------------------------------
//
// The calls below that take a SystemHandle, and remove_made_file, are safe in a signal handler and
// on the console control thread while every other thread is stopped: they allocate nothing, take no
// lock and open nothing.

// A handle of its own on the file open at fd, which stays open after fd is
// closed; kNoSystemHandle on failure.
SystemHandle duplicate_handle(int fd);
void close_handle(SystemHandle handle);

bool truncate_handle(SystemHandle handle, std::int64_t size);
// Writes all size bytes at offset; false when not all of them could be.
bool write_at(SystemHandle handle, const void* data, std::size_t size, std::int64_t offset);
// Reads up to size bytes at offset: the bytes read, 0 at the end, -1 on failure.
std::ptrdiff_t read_at(SystemHandle handle, void* data, std::size_t size, std::int64_t offset);

bool remove_made_file(const MadeFile& made);

// Makes the replacement of the file open at target_fd, which holds data and
// was opened as name: a new file in the folder of name's final target (beside
// the file a symbolic link leads to, not beside the link), under a name no
// file of a user has, with the target's mode, owner and group. Returns the
// descriptor it is written through, or -1 when the target's identity could not
// be kept by renaming this file over it (it has several names, its owner or
// group cannot be given, no file can be made in that folder); nothing is then
// left behind.
int make_replacement(int target_fd, const std::string& name, Replacement& replacement);

// Renames the replacement over its target and lets go of its handles, which
// must no longer be watched (on Windows its handle is closed first). False,
// with the replacement removed, when the target could not be replaced.
bool put_replacement_in_place(Replacement& replacement);

// Lets go of the handles of a made file, which stays or goes as it is.
void release_made_file(MadeFile& made);

// Makes a copy of the file open as name (of size bytes) beside its final
// target, else in the system's folder for temporary files, through buffer of
// buffer_size bytes. False when no copy could be made; nothing is then left.
bool make_copy(const std::string& name, std::int64_t size, char* buffer, std::size_t buffer_size,
               MadeFile& copy);

}  // namespace ruzuda::file_system

#endif  // RUZUDA_PLATFORM_FILE_SYSTEM_H

#include "platform/file_system.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string_view>

#include "platform/win/system_error.h"
#include "platform/win/text_encoding.h"

namespace ruzuda {
namespace file_system {
namespace {

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

bool is_append(OpenMode mode) {
  return mode == OpenMode::kAppendBinary || mode == OpenMode::kAppendText;
}

// The reason of the last failed call: the system's error code (see
// system_error.h), or an errno value where the C runtime gave no such code.
int g_last_error = 0;

// A Win32 call failed: its reason comes from GetLastError.
bool win32_failure() {
  g_last_error = system_failure(GetLastError());
  return false;
}

void clear_runtime_error() {
  _doserrno = 0;
  errno = 0;
}

// A call of the C runtime failed: the system's code it met is in _doserrno
// (cleared before the call), else its reason is in errno.
void runtime_failure() {
  if (_doserrno != 0) {
    g_last_error = system_failure(_doserrno);
  } else {
    g_last_error = errno != 0 ? errno : EIO;
  }
}

}  // namespace

int open_file(const std::string& name, OpenMode mode) {
  std::wstring wide;
  if (!utf8_to_wide(name, wide) || wide.empty()) {
    g_last_error = EINVAL;
    return -1;
  }
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  if (mode != OpenMode::kReadBinary) {
    // Created when missing, never emptied here: that waits for the same-file check.
    access = is_append(mode) ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
    disposition = OPEN_ALWAYS;
  }
  // No security attributes: the handle is not inherited by programs started later.
  const HANDLE handle =
      CreateFileW(wide.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    win32_failure();
    return -1;
  }
  // Binary: the C runtime passes every byte as it is. Append: each write goes
  // to the end of the file.
  const int flags = _O_BINARY | (mode == OpenMode::kReadBinary ? _O_RDONLY : 0) |
                    (is_append(mode) ? _O_APPEND : 0);
  clear_runtime_error();
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    runtime_failure();
    CloseHandle(handle);
  }
  return fd;
}

bool file_info(int fd, FileInfo& info) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) return win32_failure();
  info.regular = GetFileType(handle) == FILE_TYPE_DISK;
  info.size = 0;
  if (!info.regular) return true;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) return win32_failure();
  info.size = size.QuadPart;
  return true;
}

bool same_file(int fd, int other_fd, bool& same) {
  // The C runtime's fstat gives every file device 0 and inode 0; the volume's
  // serial number and the file's index tell files apart.
  BY_HANDLE_FILE_INFORMATION one, other;
  if (!GetFileInformationByHandle(handle_of(fd), &one) ||
      !GetFileInformationByHandle(handle_of(other_fd), &other)) {
    return win32_failure();
  }
  same = one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
  return true;
}

std::ptrdiff_t read_some_at(int fd, void* data, std::size_t size, std::int64_t offset,
                            int& failure) {
  // The handle is not opened for overlapped reads: each read completes before
  // ReadFile returns, at the offset given. It moves the handle's place too,
  // which the caller sets again once it is done.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (ReadFile(handle_of(fd), data, chunk, &got, &at)) return static_cast<std::ptrdiff_t>(got);
  const DWORD error = GetLastError();
  if (error == ERROR_HANDLE_EOF) return 0;
  failure = system_failure(error);
  return -1;
}

std::int64_t file_position(int fd) {
  clear_runtime_error();
  const __int64 place = _lseeki64(fd, 0, SEEK_CUR);
  if (place < 0) runtime_failure();
  return place;
}

bool set_file_position(int fd, std::int64_t offset) {
  clear_runtime_error();
  if (_lseeki64(fd, offset, SEEK_SET) >= 0) return true;
  runtime_failure();
  return false;
}

bool truncate_file(int fd, std::int64_t size) {
  const HANDLE handle = handle_of(fd);
  LARGE_INTEGER position;
  position.QuadPart = size;
  if (SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) && SetEndOfFile(handle)) return true;
  return win32_failure();
}

std::ptrdiff_t read_some(int fd, void* data, std::size_t size) {
  const unsigned int chunk = size > 0x40000000 ? 0x40000000 : static_cast<unsigned int>(size);
  clear_runtime_error();
  const int got = _read(fd, data, chunk);
  if (got < 0) runtime_failure();
  return got;
}

std::ptrdiff_t write_some(int fd, const void* data, std::size_t size) {
  const unsigned int chunk = size > 0x40000000 ? 0x40000000 : static_cast<unsigned int>(size);
  clear_runtime_error();
  const int put = _write(fd, data, chunk);
  if (put < 0) runtime_failure();
  return put;
}

bool close_file(int fd) {
  clear_runtime_error();
  if (_close(fd) == 0) return true;
  runtime_failure();
  return false;
}

int last_error() {
  return g_last_error;
}

}  // namespace file_system

// Not told apart on Windows yet: a console window is no file, and a
// redirection onto a main file is not recognised.
StandardStream standard_stream_of(const std::string&) {
  return StandardStream::kNone;
}

std::string file_name_from_shift_jis(std::string_view sjis_name) {
  std::wstring wide;
  std::string name;
  if (!multibyte_to_wide(kShiftJisCodePage, sjis_name, wide) || !wide_to_utf8(wide, name)) {
    return std::string(sjis_name);
  }
  return name;
}

// Names are UTF-8 here, where no byte of a character is a separator.
std::size_t file_name_last_part(std::string_view name) {
  const std::size_t separator = name.find_last_of("/\\");
  return separator == std::string_view::npos ? 0 : separator + 1;
}

}  // namespace ruzuda

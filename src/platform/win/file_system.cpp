#include "platform/file_system.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string_view>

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

}  // namespace

int open_file(const std::string& name, OpenMode mode) {
  std::wstring wide;
  if (!utf8_to_wide(name, wide) || wide.empty()) return -1;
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
  if (handle == INVALID_HANDLE_VALUE) return -1;
  // Binary: the C runtime passes every byte as it is. Append: each write goes
  // to the end of the file.
  const int flags = _O_BINARY | (mode == OpenMode::kReadBinary ? _O_RDONLY : 0) |
                    (is_append(mode) ? _O_APPEND : 0);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

bool file_info(int fd, FileInfo& info) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) return false;
  info.regular = GetFileType(handle) == FILE_TYPE_DISK;
  info.size = 0;
  if (!info.regular) return true;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) return false;
  info.size = size.QuadPart;
  return true;
}

bool same_file(int fd, int other_fd, bool& same) {
  // The C runtime's fstat gives every file device 0 and inode 0; the volume's
  // serial number and the file's index tell files apart.
  BY_HANDLE_FILE_INFORMATION one, other;
  if (!GetFileInformationByHandle(handle_of(fd), &one) ||
      !GetFileInformationByHandle(handle_of(other_fd), &other)) {
    return false;
  }
  same = one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
  return true;
}

bool read_byte_at(int fd, std::int64_t offset, char& byte) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  return ReadFile(handle_of(fd), &byte, 1, &got, &at) && got == 1;
}

bool truncate_file(int fd, std::int64_t size) {
  const HANDLE handle = handle_of(fd);
  LARGE_INTEGER position;
  position.QuadPart = size;
  return SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

std::ptrdiff_t read_some(int fd, void* data, std::size_t size) {
  const unsigned int chunk = size > 0x40000000 ? 0x40000000 : static_cast<unsigned int>(size);
  return _read(fd, data, chunk);
}

std::ptrdiff_t write_some(int fd, const void* data, std::size_t size) {
  const unsigned int chunk = size > 0x40000000 ? 0x40000000 : static_cast<unsigned int>(size);
  return _write(fd, data, chunk);
}

bool close_file(int fd) {
  return _close(fd) == 0;
}

}  // namespace file_system

std::string file_name_from_shift_jis(std::string_view sjis_name) {
  std::wstring wide;
  std::string name;
  if (!multibyte_to_wide(kShiftJisCodePage, sjis_name, wide) || !wide_to_utf8(wide, name)) {
    return std::string(sjis_name);
  }
  return name;
}

}  // namespace ruzuda

#include "platform/file_system.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <string_view>

#include "platform/win/internal.h"

namespace ruzuda {
namespace file_system {
namespace {

bool is_append(OpenMode mode) {
  return mode == OpenMode::kAppendBinary || mode == OpenMode::kAppendText;
}

// The reason of the last failed call: the system's error code (see
// system_error.h), or an errno value where the C runtime gave no such code.
// One per thread: the reading and the writing thread of the conversion fail
// on their own, and each must report its own reason.
thread_local int g_last_error = 0;

// The descriptors opened in an append mode, whose writes each go to the end of
// the file. Set and cleared by open and close on the thread that opens, before
// any thread that writes is started; the C runtime gives out at most this many.
constexpr int kDescriptorLimit = 2048;
bool g_append_descriptors[kDescriptorLimit] = {};

bool is_append_descriptor(int fd) {
  return fd >= 0 && fd < kDescriptorLimit && g_append_descriptors[fd];
}

void note_append_descriptor(int fd, bool append) {
  if (fd >= 0 && fd < kDescriptorLimit) g_append_descriptors[fd] = append;
}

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

// The name in UTF-16, in the form that opens it beyond MAX_PATH as well.
bool wide_path(const std::string& name, std::wstring& path) {
  std::wstring wide;
  if (!utf8_to_wide(name, wide) || wide.empty()) {
    g_last_error = EINVAL;
    return false;
  }
  if (!system_path(wide, path)) return win32_failure();
  return true;
}

// What tells one file from every other: the volume's serial number and the
// file's index on it. The C runtime's fstat gives every file device 0 and
// inode 0. Only a file on a disk has one: a pipe, the console and the NUL
// device are no main file of a run.
struct FileIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool operator==(const FileIdentity&) const = default;
};

bool identity_of(HANDLE handle, FileIdentity& identity, bool& on_disk) {
  on_disk =
      handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
  if (!on_disk) return true;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return win32_failure();
  identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh,
              information.nFileIndexLow};
  return true;
}

bool same_letters(std::string_view text, std::string_view upper_case) {
  if (text.size() != upper_case.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char letter =
        text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 32) : text[i];
    if (letter != upper_case[i]) return false;
  }
  return true;
}

// COM and LPT take a digit 1 to 9, or a superscript one, two or three (in
// UTF-8, as names are held inside the program), which Windows takes for digits.
bool is_port_number(std::string_view rest) {
  if (rest.size() == 1) return rest[0] >= '1' && rest[0] <= '9';
  return rest == "\xC2\xB9" || rest == "\xC2\xB2" || rest == "\xC2\xB3";
}

}  // namespace

bool names_reserved_device(std::string_view name) {
  std::string_view part = name.substr(file_name_last_part(name));
  // A drive letter before it ("C:CON") names the same device.
  if (part.size() >= 2 && part[1] == ':') part.remove_prefix(2);
  // Windows takes the name before any extension or colon, without the spaces
  // at its end: "con .txt" and "CON:" are the console too.
  part = part.substr(0, part.find_first_of(".:"));
  while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
  for (const std::string_view device : {"CON", "PRN", "AUX", "CONIN$", "CONOUT$"}) {
    if (same_letters(part, device)) return true;
  }
  return part.size() > 3 &&
         (same_letters(part.substr(0, 3), "COM") || same_letters(part.substr(0, 3), "LPT")) &&
         is_port_number(part.substr(3));
}

bool names_character_device(const std::string&) {
  return false;
}

int open_file(const std::string& name, OpenMode mode) {
  std::wstring wide;
  if (!wide_path(name, wide)) return -1;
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
  // Binary: the C runtime passes every byte as it is. Writes go past it (see
  // write_some), which puts each write of an append mode at the end itself.
  const int flags = _O_BINARY | (mode == OpenMode::kReadBinary ? _O_RDONLY : 0);
  clear_runtime_error();
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    runtime_failure();
    CloseHandle(handle);
    return -1;
  }
  note_append_descriptor(fd, is_append(mode));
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
  FileIdentity one, other;
  bool one_on_disk = false, other_on_disk = false;
  if (!identity_of(handle_of(fd), one, one_on_disk) ||
      !identity_of(handle_of(other_fd), other, other_on_disk)) {
    return false;
  }
  // The NUL device serves as both files at once without harm.
  same = one_on_disk && other_on_disk && one == other;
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

// Straight to WriteFile: the C runtime's _write reports a full disk as EINVAL
// and loses the system's reason. An append goes to the end of the file, as
// the runtime's own append mode does.
std::ptrdiff_t write_some(int fd, const void* data, std::size_t size) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    g_last_error = EBADF;
    return -1;
  }
  if (is_append_descriptor(fd) && GetFileType(handle) == FILE_TYPE_DISK) {
    LARGE_INTEGER none{};
    if (!SetFilePointerEx(handle, none, nullptr, FILE_END)) {
      win32_failure();
      return -1;
    }
  }
  const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD put = 0;
  if (!WriteFile(handle, data, chunk, &put, nullptr)) {
    win32_failure();
    return -1;
  }
  // A write that takes nothing of a file on a disk found it full.
  if (put == 0 && chunk > 0) {
    g_last_error = system_failure(ERROR_DISK_FULL);
    return -1;
  }
  return static_cast<std::ptrdiff_t>(put);
}

bool close_file(int fd) {
  note_append_descriptor(fd, false);
  clear_runtime_error();
  if (_close(fd) == 0) return true;
  runtime_failure();
  return false;
}

int last_error() {
  return g_last_error;
}

}  // namespace file_system

namespace {

// The standard handles a main file must not be, each with the stream that
// names it; standard output first.
struct StandardHandle {
  DWORD which;
  StandardStream stream;
};
constexpr StandardHandle kStandardHandles[] = {
    {STD_ERROR_HANDLE, StandardStream::kError},
    {STD_OUTPUT_HANDLE, StandardStream::kOutput},
    {STD_INPUT_HANDLE, StandardStream::kInput},
};

// Whether the standard handle which is the file of identity. A handle that
// gives no identity is taken for another file: Wine's handles made from the
// descriptors of a Unix parent answer GetFileInformationByHandle with an
// error, so a Unix shell's redirection onto a main file goes unnoticed there,
// while those that Windows makes (cmd's > and >>, a parent's CreateProcessW)
// are told apart.
bool standard_handle_is(DWORD which, const file_system::FileIdentity& identity) {
  file_system::FileIdentity standard;
  bool on_disk = false;
  return file_system::identity_of(GetStdHandle(which), standard, on_disk) && on_disk &&
         standard == identity;
}

}  // namespace

// The name is opened without any access, which no sharing mode of another
// opener refuses, and only its identity is read.
StandardStream standard_stream_of(const std::string& name) {
  std::wstring wide;
  if (!file_system::wide_path(name, wide)) return StandardStream::kNone;
  const HANDLE handle =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return StandardStream::kNone;
  file_system::FileIdentity identity;
  bool on_disk = false;
  const bool known = file_system::identity_of(handle, identity, on_disk);
  CloseHandle(handle);
  if (!known || !on_disk) return StandardStream::kNone;
  for (const StandardHandle& standard : kStandardHandles) {
    if (standard_handle_is(standard.which, identity)) return standard.stream;
  }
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

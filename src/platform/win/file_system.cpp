#include "platform/file_system.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <string>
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

int open_file(const std::string& name, OpenMode mode, bool& created) {
  created = false;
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
  // OPEN_ALWAYS tells a file that was there by ERROR_ALREADY_EXISTS.
  created = disposition == OPEN_ALWAYS && GetLastError() != ERROR_ALREADY_EXISTS;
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
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return win32_failure();
  info.size = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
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

// --- Giving an output back -----------------------------------------------------

SystemHandle duplicate_handle(int fd) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle_of(fd), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    win32_failure();
    return kNoSystemHandle;
  }
  return reinterpret_cast<SystemHandle>(copy);
}

void close_handle(SystemHandle handle) {
  if (handle != kNoSystemHandle) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

bool truncate_handle(SystemHandle handle, std::int64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  return SetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), FileEndOfFileInfo, &end,
                                    sizeof end) != 0;
}

bool write_at(SystemHandle handle, const void* data, std::size_t size, std::int64_t offset) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle), bytes, chunk, &put, &at) || put == 0) {
      return false;
    }
    bytes += put;
    size -= put;
    offset += put;
  }
  return true;
}

std::ptrdiff_t read_at(SystemHandle handle, void* data, std::size_t size, std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  DWORD got = 0;
  if (ReadFile(reinterpret_cast<HANDLE>(handle), data, chunk, &got, &at)) {
    return static_cast<std::ptrdiff_t>(got);
  }
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

namespace {

// The whole name of the file open at handle, every link followed, in the
// "\\?\" form that any length of name takes.
bool final_path(HANDLE handle, std::wstring& path) {
  const DWORD length =
      GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0) return win32_failure();
  path.assign(length, L'\0');
  const DWORD written = GetFinalPathNameByHandleW(handle, path.data(), length,
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (written == 0 || written >= length) return win32_failure();
  path.resize(written);
  return true;
}

std::wstring folder_of(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L'\\');
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

// Makes a file in folder (ending in a backslash) under a name of this
// program's that no other file there has (".ruzuda-PID-N.kind"), open for
// reading, writing and being deleted. Returns its handle and whole name, or
// INVALID_HANDLE_VALUE.
HANDLE make_file_in(const std::wstring& folder, const wchar_t* kind, std::wstring& path) {
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    path = folder + L".ruzuda-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(attempt) + L"." + kind;
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

// Whether the file open at handle goes when its last handle is closed.
bool set_removed_at_close(HANDLE handle, bool removed) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = removed ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

// Removes what make_file_in made, keeping the reason of the failure before.
void unmake(HANDLE handle) {
  const int reason = g_last_error;
  set_removed_at_close(handle, true);
  CloseHandle(handle);
  g_last_error = reason;
}

bool copy_bytes(HANDLE source, HANDLE copy, std::int64_t size, char* buffer,
                std::size_t buffer_size) {
  const auto source_handle = reinterpret_cast<SystemHandle>(source);
  const auto copy_handle = reinterpret_cast<SystemHandle>(copy);
  for (std::int64_t done = 0; done < size;) {
    const std::ptrdiff_t got = read_at(source_handle, buffer, buffer_size, done);
    if (got < 0) return win32_failure();
    if (got == 0) {
      g_last_error = EIO;  // the file shrank meanwhile
      return false;
    }
    if (!write_at(copy_handle, buffer, static_cast<std::size_t>(got), done)) return win32_failure();
    done += got;
  }
  return true;
}

}  // namespace

// By its handle, which was opened with the right to delete it: the file goes
// once its last handle is closed, at the latest when the process ends.
bool remove_made_file(const MadeFile& made) {
  if (made.handle == kNoSystemHandle) return true;
  return set_removed_at_close(reinterpret_cast<HANDLE>(made.handle), true);
}

// ReplaceFileW keeps the target's attributes and security on the file that
// takes its place; only a file of several names would lose them.
int make_replacement(int target_fd, const std::string&, Replacement& replacement) {
  const HANDLE target = handle_of(target_fd);
  BY_HANDLE_FILE_INFORMATION information;
  std::wstring target_path;
  if (!GetFileInformationByHandle(target, &information) || information.nNumberOfLinks != 1 ||
      !final_path(target, target_path)) {
    return -1;
  }
  std::wstring path;
  const HANDLE made = make_file_in(folder_of(target_path), L"new", path);
  if (made == INVALID_HANDLE_VALUE) return -1;
  // Until it takes the target's place it goes with its handles: also when
  // the process is ended in a way no handler meets (TerminateProcess, as
  // Wine's cmd does at Ctrl-C, or a crash).
  set_removed_at_close(made, true);
  HANDLE kept = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), made, GetCurrentProcess(), &kept, 0, FALSE,
                       DUPLICATE_SAME_ACCESS) ||
      !wide_to_utf8(path, replacement.path) || !wide_to_utf8(target_path, replacement.target)) {
    if (kept != nullptr) CloseHandle(kept);
    unmake(made);
    return -1;
  }
  clear_runtime_error();
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(made), _O_BINARY);
  if (fd < 0) {
    CloseHandle(kept);
    unmake(made);
    return -1;
  }
  replacement.file.handle = reinterpret_cast<SystemHandle>(kept);
  return fd;
}

bool put_replacement_in_place(Replacement& replacement) {
  // Kept from now on; and ReplaceFileW opens the replacement itself, sharing
  // it with no writer.
  const bool kept =
      set_removed_at_close(reinterpret_cast<HANDLE>(replacement.file.handle), false) ||
      win32_failure();
  release_made_file(replacement.file);
  if (!kept) return false;
  std::wstring path, target;
  if (!utf8_to_wide(replacement.path, path) || !utf8_to_wide(replacement.target, target)) {
    g_last_error = EINVAL;
    return false;
  }
  if (ReplaceFileW(target.c_str(), path.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                   nullptr)) {
    return true;
  }
  win32_failure();
  const int reason = g_last_error;
  DeleteFileW(path.c_str());
  g_last_error = reason;
  return false;
}

void release_made_file(MadeFile& made) {
  close_handle(made.handle);
  close_handle(made.folder);
  made.handle = kNoSystemHandle;
  made.folder = kNoSystemHandle;
}

bool make_copy(const std::string& name, std::int64_t size, char* buffer, std::size_t buffer_size,
               MadeFile& copy) {
  std::wstring wide, target_path;
  if (!wide_path(name, wide)) return false;
  const HANDLE source = CreateFileW(wide.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (source == INVALID_HANDLE_VALUE) return win32_failure();
  if (!final_path(source, target_path)) {
    CloseHandle(source);
    return false;
  }
  std::wstring temporary(MAX_PATH + 1, L'\0');
  const DWORD length = GetTempPathW(static_cast<DWORD>(temporary.size()), temporary.data());
  temporary.resize(length <= MAX_PATH ? length : 0);
  for (const std::wstring& folder : {folder_of(target_path), temporary}) {
    if (folder.empty()) continue;
    std::wstring path;
    const HANDLE made = make_file_in(folder, L"old", path);
    if (made == INVALID_HANDLE_VALUE) {
      win32_failure();
      continue;
    }
    if (copy_bytes(source, made, size, buffer, buffer_size)) {
      CloseHandle(source);
      copy.handle = reinterpret_cast<SystemHandle>(made);
      return true;
    }
    unmake(made);
  }
  CloseHandle(source);
  return false;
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

#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace ruzuda {

std::string file_name_from_shift_jis(std::string_view sjis_name) {
  return std::string(sjis_name);
}

// No Shift_JIS trail byte is 0x2F, so a plain byte search is exact.
std::size_t file_name_last_part(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

namespace file_system {
namespace {

// A FIFO opened for reading as well never waits for a reader, and what is
// written into it is lost when none comes: as output it is opened for writing
// only, and the open waits for its reader as with any other program.
bool is_fifo(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

int open_flags(const std::string& name, OpenMode mode) {
  if (mode == OpenMode::kReadBinary) return O_RDONLY | O_CLOEXEC;
  // The write modes empty the file only after the same-file check, so they
  // carry no O_TRUNC here.
  if (mode == OpenMode::kAppendBinary || mode == OpenMode::kAppendText) {
    return (is_fifo(name) ? O_WRONLY : O_RDWR) | O_CREAT | O_APPEND | O_CLOEXEC;
  }
  return O_WRONLY | O_CREAT | O_CLOEXEC;
}

}  // namespace

int open_file(const std::string& name, OpenMode mode) {
  return open(name.c_str(), open_flags(name, mode), 0666);
}

bool names_reserved_device(std::string_view) {
  return false;
}

bool names_character_device(const std::string& name) {
  struct stat info;
  return name.starts_with('/') && stat(name.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

bool file_info(int fd, FileInfo& info) {
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  info.regular = S_ISREG(status.st_mode);
  info.size = static_cast<std::int64_t>(status.st_size);
  return true;
}

bool same_file(int fd, int other_fd, bool& same) {
  struct stat one, other;
  if (fstat(fd, &one) != 0 || fstat(other_fd, &other) != 0) return false;
  same = one.st_dev == other.st_dev && one.st_ino == other.st_ino;
  return true;
}

std::ptrdiff_t read_some_at(int fd, void* data, std::size_t size, std::int64_t offset,
                            int& failure) {
  ssize_t got;
  do {
    got = pread(fd, data, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) failure = errno;
  return got;
}

std::int64_t file_position(int fd) {
  return lseek(fd, 0, SEEK_CUR);
}

bool set_file_position(int fd, std::int64_t offset) {
  return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool truncate_file(int fd, std::int64_t size) {
  return ftruncate(fd, static_cast<off_t>(size)) == 0;
}

std::ptrdiff_t read_some(int fd, void* data, std::size_t size) {
  ssize_t got;
  do {
    got = read(fd, data, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

std::ptrdiff_t write_some(int fd, const void* data, std::size_t size) {
  ssize_t put;
  do {
    put = write(fd, data, size);
  } while (put < 0 && errno == EINTR);
  return put;
}

bool close_file(int fd) {
  return close(fd) == 0;
}

int last_error() {
  return errno;
}

}  // namespace file_system

StandardStream standard_stream_of(const std::string& name) {
  struct stat info;
  if (name.find('\0') != std::string::npos || stat(name.c_str(), &info) != 0 ||
      S_ISCHR(info.st_mode)) {
    return StandardStream::kNone;
  }
  for (const auto& [fd, stream] :
       {std::pair{2, StandardStream::kError}, std::pair{1, StandardStream::kOutput},
        std::pair{0, StandardStream::kInput}}) {
    struct stat standard;
    if (fstat(fd, &standard) == 0 && standard.st_dev == info.st_dev &&
        standard.st_ino == info.st_ino) {
      return stream;
    }
  }
  return StandardStream::kNone;
}
}  // namespace ruzuda

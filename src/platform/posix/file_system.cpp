#include "platform/file_system.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

// A missing output is created by an open that fails if the file is there:
// then created tells the truth even when another program makes the file at
// the same moment.
int open_file(const std::string& name, OpenMode mode, bool& created) {
  created = false;
  const int flags = open_flags(name, mode);
  for (;;) {
    const int fd = open(name.c_str(), flags & ~O_CREAT);
    if (fd >= 0 || errno != ENOENT || (flags & O_CREAT) == 0) return fd;
    const int made = open(name.c_str(), flags | O_EXCL, 0666);
    if (made >= 0 || errno != EEXIST) {
      created = made >= 0;
      return made;
    }
  }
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
  return write(fd, data, size);
}

bool close_file(int fd) {
  return close(fd) == 0;
}

int last_error() {
  return errno;
}

// --- Giving an output back -----------------------------------------------------

SystemHandle duplicate_handle(int fd) {
  return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void close_handle(SystemHandle handle) {
  if (handle >= 0) close(static_cast<int>(handle));
}

bool truncate_handle(SystemHandle handle, std::int64_t size) {
  return ftruncate(static_cast<int>(handle), static_cast<off_t>(size)) == 0;
}

// On a descriptor opened for appending, Linux puts each pwrite at the end:
// the undo writes only right after cutting the file to where the bytes go.
bool write_at(SystemHandle handle, const void* data, std::size_t size, std::int64_t offset) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = pwrite(static_cast<int>(handle), bytes, size, static_cast<off_t>(offset));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<std::size_t>(put);
    offset += put;
  }
  return true;
}

std::ptrdiff_t read_at(SystemHandle handle, void* data, std::size_t size, std::int64_t offset) {
  ssize_t got;
  do {
    got = pread(static_cast<int>(handle), data, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

bool remove_made_file(const MadeFile& made) {
  if (made.folder < 0 || made.leaf[0] == '\0') return true;
  return unlinkat(static_cast<int>(made.folder), made.leaf, 0) == 0;
}

namespace {

// A folder opened only to make, rename and remove files in it.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Where the copy of an output goes when its own folder takes no new file.
constexpr const char* kTemporaryFolder = P_tmpdir;

// The name's final target as a whole name, every symbolic link followed.
bool final_target(const std::string& name, char (&resolved)[PATH_MAX]) {
  return realpath(name.c_str(), resolved) != nullptr;
}

// The folder part of a whole name, and where its last part begins.
std::string folder_of(const char* whole, const char*& leaf) {
  const char* slash = std::strrchr(whole, '/');
  leaf = slash + 1;
  return slash == whole ? std::string("/") : std::string(whole, slash);
}

// Makes a file in folder under a name of this program's that no other file
// there has (".ruzuda-PID-N.kind"), open with flags. Returns its descriptor
// with its name in leaf, or -1.
int make_file_in(int folder, const char* kind, int flags, char (&leaf)[kMadeLeafSize]) {
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    std::snprintf(leaf, sizeof leaf, ".ruzuda-%ld-%u.%s", static_cast<long>(getpid()), attempt,
                  kind);
    const int fd = openat(folder, leaf, flags | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Closes fd and removes the file it was made as, keeping errno.
void unmake(int folder, const char* leaf, int fd) {
  const int reason = errno;
  close(fd);
  unlinkat(folder, leaf, 0);
  errno = reason;
}

// Gives the new file at fd the target's owner, group and mode (in that order:
// a change of owner clears the set-user-ID bit).
bool take_identity(int fd, const struct stat& target) {
  struct stat made;
  if (fstat(fd, &made) != 0) return false;
  if ((made.st_uid != target.st_uid || made.st_gid != target.st_gid) &&
      fchown(fd, target.st_uid, target.st_gid) != 0) {
    return false;
  }
  return fchmod(fd, target.st_mode & 07777) == 0;
}

// Gives each of two names in folder the file the other had, in one step.
bool exchange_names(int folder, const char* one, const char* other) {
#ifdef RENAME_EXCHANGE
  return renameat2(folder, one, folder, other, RENAME_EXCHANGE) == 0;
#else
  errno = EINVAL;
  return false;
#endif
}

// Copies size bytes from source to fd through buffer.
bool copy_bytes(int source, int fd, std::int64_t size, char* buffer, std::size_t buffer_size) {
  for (std::int64_t done = 0; done < size;) {
    const std::ptrdiff_t got = read_at(source, buffer, buffer_size, done);
    if (got <= 0) {
      if (got == 0) errno = EIO;  // the file shrank meanwhile
      return false;
    }
    if (!write_at(fd, buffer, static_cast<std::size_t>(got), done)) return false;
    done += got;
  }
  return true;
}

}  // namespace

int make_replacement(int target_fd, const std::string& name, Replacement& replacement) {
  struct stat target;
  char resolved[PATH_MAX];
  // A rename would part the other names of a hard-linked file from it.
  if (fstat(target_fd, &target) != 0 || target.st_nlink != 1 || !final_target(name, resolved)) {
    return -1;
  }
  const char* leaf = nullptr;
  const int folder = open(folder_of(resolved, leaf).c_str(), kFolderFlags);
  if (folder < 0) return -1;
  struct stat there;
  // The name must still lead to the file that was opened.
  if (fstatat(folder, leaf, &there, AT_SYMLINK_NOFOLLOW) != 0 || there.st_dev != target.st_dev ||
      there.st_ino != target.st_ino) {
    close(folder);
    return -1;
  }
  MadeFile& made = replacement.file;
  const int fd = make_file_in(folder, "new", O_WRONLY, made.leaf);
  if (fd < 0) {
    close(folder);
    return -1;
  }
  if (!take_identity(fd, target)) {
    unmake(folder, made.leaf, fd);
    close(folder);
    return -1;
  }
  made.folder = folder;
  replacement.target = leaf;
  replacement.path = std::string(resolved, static_cast<std::size_t>(leaf - resolved)) + made.leaf;
  // The old bytes stay on the disk, where a failure finds them; the memory
  // that holds them is given up now, as emptying the file would, so that the
  // new bytes need not wait for room. Only advice: nothing fails by it.
  posix_fadvise(target_fd, 0, 0, POSIX_FADV_DONTNEED);
  return fd;
}

// Exchanged, not renamed over: ext4 starts writing a file renamed over
// another out to the disk within the rename (its auto_da_alloc), which made
// replacing a 242 MB output take some 0.1 s longer than emptying it did;
// exchanged, the old file goes by the made name and is removed, and the new
// bytes reach the disk as those of any file written do. Where names cannot be
// exchanged (an older kernel, some file systems), the replacement is renamed
// over the target.
bool put_replacement_in_place(Replacement& replacement) {
  MadeFile& made = replacement.file;
  const int folder = static_cast<int>(made.folder);
  const char* const target = replacement.target.c_str();
  bool replaced = exchange_names(folder, made.leaf, target);
  if (!replaced && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
    replaced = renameat(folder, made.leaf, folder, target) == 0;
  }
  const int reason = errno;
  // After an exchange the made name holds the old file, which goes.
  unlinkat(folder, made.leaf, 0);
  release_made_file(made);
  errno = reason;
  return replaced;
}

void release_made_file(MadeFile& made) {
  close_handle(made.handle);
  close_handle(made.folder);
  made.handle = kNoSystemHandle;
  made.folder = kNoSystemHandle;
}

bool make_copy(const std::string& name, std::int64_t size, char* buffer, std::size_t buffer_size,
               MadeFile& copy) {
  char resolved[PATH_MAX];
  if (!final_target(name, resolved)) return false;
  const int source = open(resolved, O_RDONLY | O_CLOEXEC);
  if (source < 0) return false;
  const char* leaf = nullptr;
  const std::string folders[] = {folder_of(resolved, leaf), kTemporaryFolder};
  int reason = 0;
  for (const std::string& place : folders) {
    const int folder = open(place.c_str(), kFolderFlags);
    const int fd = folder < 0 ? -1 : make_file_in(folder, "old", O_RDWR, copy.leaf);
    if (fd >= 0 && copy_bytes(source, fd, size, buffer, buffer_size)) {
      close(source);
      copy.handle = fd;
      copy.folder = folder;
      return true;
    }
    reason = errno;
    if (fd >= 0) unmake(folder, copy.leaf, fd);
    if (folder >= 0) close(folder);
  }
  close(source);
  errno = reason;
  return false;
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

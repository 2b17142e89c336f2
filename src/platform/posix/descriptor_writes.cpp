#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/internal.h"

namespace ruzuda {

int write_every_byte(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      continue;
    }
    if (written == 0) return EIO;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    // The reader has fallen behind: wait for room, however long it takes. A
    // reader that has gone wakes the wait too, and the write then fails.
    pollfd room{fd, POLLOUT, 0};
    while (poll(&room, 1, -1) < 0) {
      if (errno != EINTR) return errno;
    }
    if ((room.revents & POLLNVAL) != 0) return EBADF;
  }
  return 0;
}

}  // namespace ruzuda

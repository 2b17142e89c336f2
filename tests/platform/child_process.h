#pragma once

// Helpers for the console and keyboard tests, which run the code under test in
// a forked child on a pseudo-terminal or a pipe. Every wait is bounded, so a
// fault shows as a failed test, never as a hung one.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ruzuda::test {

inline constexpr int kWaitMs = 5000;

inline std::int64_t now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

inline void sleep_ms(int ms) {
  const timespec pause{ms / 1000, (ms % 1000) * 1'000'000L};
  nanosleep(&pause, nullptr);
}

// Waits until the child ends (or stops, with WUNTRACED in options). A child that
// does neither in time is killed, and false returned.
inline bool wait_child(pid_t pid, int& status, int options = 0, int timeout_ms = kWaitMs) {
  const std::int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    const pid_t done = waitpid(pid, &status, options | WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return false;
    if (now_ms() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    sleep_ms(1);
  }
}

// Waits at most timeout_ms for fd to become readable.
inline bool readable_within(int fd, int timeout_ms) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, timeout_ms) == 1;
}

// Everything fd delivers until its end: end of file, or the EIO of a
// pseudo-terminal master once no one holds the slave open.
inline std::string read_until_end(int fd, int timeout_ms = kWaitMs) {
  std::string bytes;
  const std::int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    const std::int64_t left = deadline - now_ms();
    if (left <= 0 || !readable_within(fd, static_cast<int>(left))) return bytes;
    char chunk[4096];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

// Reads exactly size bytes, or fails when they have not all come in time.
inline bool read_exactly(int fd, void* data, std::size_t size, int timeout_ms = kWaitMs) {
  char* next = static_cast<char*>(data);
  const std::int64_t deadline = now_ms() + timeout_ms;
  while (size > 0) {
    const std::int64_t left = deadline - now_ms();
    if (left <= 0 || !readable_within(fd, static_cast<int>(left))) return false;
    const ssize_t got = read(fd, next, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    next += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

inline bool write_exactly(int fd, const std::string& bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// A pseudo-terminal pair with the kernel's default settings, closed when the
// object goes.
struct Pty {
  int master = -1;
  int slave = -1;

  Pty() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) master = slave = -1;
    if (master >= 0) fcntl(master, F_SETFD, FD_CLOEXEC);
  }
  ~Pty() {
    close_slave();
    if (master >= 0) close(master);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  void close_slave() {
    if (slave >= 0) close(slave);
    slave = -1;
  }
};

// A pipe whose two ends are closed when the object goes.
struct Pipe {
  int read_end = -1;
  int write_end = -1;

  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    close_read_end();
    close_write_end();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  void close_read_end() {
    if (read_end >= 0) close(read_end);
    read_end = -1;
  }
  void close_write_end() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
};

}  // namespace ruzuda::test

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/test_support.h"

namespace ruzuda::test {

const char* program_under_test() {
  const char* program = std::getenv("RUZUDA_TEST_PROGRAM");
  return program != nullptr && *program != '\0' ? program : RUZUDA_EXE;
}

bool testing_windows_program() {
  return std::string_view(program_under_test()).ends_with(".exe");
}

const char* program_launcher() {
  const char* launcher = std::getenv("RUZUDA_TEST_LAUNCHER");
  return launcher != nullptr && *launcher != '\0' ? launcher : nullptr;
}

namespace {

// The Windows program ends each line on a standard error that is a pipe with
// CR LF, as Windows text files have it; the expected lines end in LF alone, as
// the other program's do. So the lines are compared without their CR; a line
// feed without one stays visible, and such a line fails.
std::string standard_error_lines(const std::string& err) {
  if (!testing_windows_program()) return err;
  std::string lines;
  for (std::size_t i = 0; i < err.size(); ++i) {
    if (err[i] == '\r' && i + 1 < err.size() && err[i + 1] == '\n') continue;
    if (err[i] == '\n' && (i == 0 || err[i - 1] != '\r')) lines += "[LF without CR]";
    lines.push_back(err[i]);
  }
  return lines;
}

// Starts the built ruzuda in dir with args in a new process whose standard
// input is in, output out and error err (the test's own when err < 0); the
// child closes every descriptor in pipe_ends. Returns the process id.
pid_t start_ruzuda(const std::string& dir, const std::vector<std::string>& args,
                   const RunOptions& options, int in, int out, int err,
                   std::initializer_list<int> pipe_ends) {
  std::vector<char*> argv;
  const char* const launcher = program_launcher();
  if (launcher != nullptr) argv.push_back(const_cast<char*>(launcher));
  argv.push_back(const_cast<char*>(program_under_test()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  dup2(in, 0);
  dup2(out, 1);
  if (err >= 0) dup2(err, 2);
  for (int fd : pipe_ends) close(fd);
  if (options.close_stdin) close(0);
  if (options.close_stdout) close(1);
  if (chdir(dir.c_str()) != 0) _exit(126);
  // The test may signal the process it started: the launcher must become it.
  if (launcher != nullptr) setenv("RUZUDA_WINE_EXEC", "1", 1);
  unsetenv("LANGUAGE");
  const char* const all = std::getenv("LC_ALL");
  if (options.locale == nullptr && !options.plain_locale && (all == nullptr || *all == '\0')) {
    setenv("LC_MESSAGES", "C", 1);
  }
  if (options.locale != nullptr) setenv("LC_ALL", options.locale, 1);
  if (options.plain_locale) setenv("LC_ALL", "C", 1);
  if (options.language != nullptr) setenv("LANGUAGE", options.language, 1);
  if (options.locale_path != nullptr) {
    setenv("LOCPATH", options.locale_path, 1);
    const char* const leaks = std::getenv("LSAN_OPTIONS");
    const std::string suppressions = std::string(leaks != nullptr ? leaks : "") +
                                     ":print_suppressions=0:suppressions=" RUZUDA_SOURCE_DIR
                                     "/tests/support/lsan_suppressions.txt";
    setenv("LSAN_OPTIONS", suppressions.c_str(), 1);
  }
  // As from a shell, whatever the test itself ignores.
  signal(SIGPIPE, SIG_DFL);
  if (options.one_processor) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) _exit(126);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    CPU_ZERO(&allowed);
    CPU_SET(first, &allowed);
    if (sched_setaffinity(0, sizeof allowed, &allowed) != 0) _exit(126);
  }
  if (options.ignore_sigxfsz) signal(SIGXFSZ, SIG_IGN);
  if (options.file_size_limit >= 0) {
    struct rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                           static_cast<rlim_t>(options.file_size_limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.address_space_limit >= 0) {
    struct rlimit limit = {static_cast<rlim_t>(options.address_space_limit),
                           static_cast<rlim_t>(options.address_space_limit)};
    setrlimit(RLIMIT_AS, &limit);
  }
  execv(argv[0], argv.data());
  _exit(127);
}

}  // namespace

int start_ruzuda_on(const std::string& dir, const std::vector<std::string>& args, int in, int out,
                    int err) {
  return start_ruzuda(dir, args, {}, in, out, err, {});
}

int exit_status_of(int wstatus) {
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// The longest any one run of the program may take, under a sanitizer or Wine too.
constexpr auto kRunDeadline = std::chrono::seconds(60);

namespace {

RunResult run_ruzuda_once(const std::string& dir, const std::vector<std::string>& args,
                          const RunOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = start_ruzuda(
      dir, args, options, options.input_fd >= 0 ? options.input_fd : in_pipe[0], out_pipe[1],
      err_pipe[1], {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]});
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);

  // Feed the input and drain both outputs together, so that no pipe fills up.
  RunResult result;
  std::size_t fed = 0;
  int in_fd = in_pipe[1];
  if (options.input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  signal(SIGPIPE, SIG_IGN);
  // A program that hangs is ended, so that the test fails in time and the
  // rest of its run goes on.
  const auto deadline = std::chrono::steady_clock::now() + kRunDeadline;
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    struct pollfd fds[3];
    int count = 0;
    if (out_open) fds[count++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[count++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    const int ready = poll(fds, count, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      char chunk[65536];
      if (fds[i].fd == in_fd) {
        const ssize_t n = write(in_fd, options.input.data() + fed, options.input.size() - fed);
        if (n > 0) fed += static_cast<std::size_t>(n);
        if (n < 0 || fed == options.input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
      std::string& sink = fds[i].fd == out_pipe[0] ? result.out : result.err;
      if (n > 0) {
        sink.append(chunk, static_cast<std::size_t>(n));
      } else {
        (fds[i].fd == out_pipe[0] ? out_open : err_open) = false;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = exit_status_of(wstatus);
  result.err = standard_error_lines(result.err);
  return result;
}

}  // namespace

RunResult run_ruzuda(const std::string& dir, const std::vector<std::string>& args,
                     const RunOptions& options) {
  using Clock = std::chrono::steady_clock;
  RunResult result;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto started = Clock::now();
    result = run_ruzuda_once(dir, args, options);
    // Wine's loader now and then gives up with status 1 a few milliseconds
    // after it started, before the program ran (see cmake/wine-run.sh); the
    // program itself never ends with 1, nor so fast.
    const bool loader_gave_up = program_launcher() != nullptr && result.status == 1 &&
                                result.out.empty() && result.err.empty() &&
                                Clock::now() - started < std::chrono::milliseconds(30);
    if (!loader_gave_up) break;
  }
  return result;
}

RunResult run_ruzuda_answering(const std::string& dir, const std::vector<std::string>& args,
                               const std::string& wait_for, const std::function<void()>& act,
                               const std::string& keys, bool capture_err) {
  using Clock = std::chrono::steady_clock;
  int in_pipe[2], out_pipe[2], err_pipe[2] = {-1, -1};
  if (pipe(in_pipe) != 0) return {};
  if (pipe(out_pipe) != 0 || (capture_err && pipe(err_pipe) != 0)) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return {};
  }
  const pid_t pid =
      start_ruzuda(dir, args, {.plain_locale = capture_err}, in_pipe[0], out_pipe[1], err_pipe[1],
                   {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]});
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (capture_err) close(err_pipe[1]);
  signal(SIGPIPE, SIG_IGN);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  RunResult result;
  bool acted = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    struct pollfd fds = {out_pipe[0], POLLIN, 0};
    if (poll(&fds, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    const ssize_t n = read(out_pipe[0], chunk, sizeof chunk);
    if (n <= 0) break;
    result.out.append(chunk, static_cast<std::size_t>(n));
    if (!acted && result.out.ends_with(wait_for)) {
      acted = true;
      act();
      if (write(in_pipe[1], keys.data(), keys.size()) < 0) break;
      close(in_pipe[1]);
      in_pipe[1] = -1;
    }
  }
  if (in_pipe[1] >= 0) close(in_pipe[1]);
  close(out_pipe[0]);
  // Standard output ends a moment before the process does.
  int wstatus = 0;
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      if (capture_err) close(err_pipe[0]);
      result.status = -1;
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  result.status = exit_status_of(wstatus);
  // The notes on standard error are a few lines written at the end: the pipe
  // holds them all, so they are read once the program has ended.
  if (capture_err) {
    char chunk[4096];
    ssize_t n;
    while ((n = read(err_pipe[0], chunk, sizeof chunk)) > 0) {
      result.err.append(chunk, static_cast<std::size_t>(n));
    }
    close(err_pipe[0]);
    result.err = standard_error_lines(result.err);
  }
  return result;
}

}  // namespace ruzuda::test

#pragma once

// The program's own run in a child process, over the file system seam that
// fails the calls a test chooses.

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "run/run_driver.h"
#include "support/faulty_file_system.h"

namespace ruzuda::test {

struct ChildRun {
  int status = -1;  // the exit status, or 128 + the signal that ended the child
  std::string out;  // its standard output
};

// Runs the program's run with args in a child in dir, keys on its standard
// input and its standard error discarded, once faults are armed there; held to
// one processor when asked.
inline ChildRun run_program_with_faults(const std::string& dir, std::vector<std::string> args,
                                        const std::string& keys,
                                        const std::vector<FaultPlan>& faults,
                                        bool one_processor = false) {
  ChildRun result;
  int input[2], output[2];
  if (pipe(input) != 0) return result;
  if (pipe(output) != 0) return result;
  if (write(input[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    return result;
  }
  close(input[1]);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || chdir(dir.c_str()) != 0) _exit(126);
    close(output[0]);
    dup2(input[0], 0);
    dup2(output[1], 1);
    dup2(null, 2);
    if (one_processor) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(sched_getcpu(), &one);
      sched_setaffinity(0, sizeof one, &one);
    }
    for (const FaultPlan& plan : faults) arm_fault(plan);
    args.insert(args.begin(), "ruzuda");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    Console console;
    Keyboard keyboard;
    console_open(console);
    const int status = run_program(static_cast<int>(args.size()), argv.data(), console, keyboard);
    console_close(console);
    _exit(status);
  }
  close(input[0]);
  close(output[1]);
  result.out = read_until_end(output[0], 20'000);
  close(output[0]);
  int status = 0;
  if (!wait_child(child, status, 0, 20'000)) return result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace ruzuda::test

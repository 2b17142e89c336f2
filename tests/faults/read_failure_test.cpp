// A read of the input that fails part way through a run, after records were
// converted and written: the program's own run, over a file system seam that
// fails the reads of the input from one on, ends with the read error and
// gives the output back as it was (a file it created empty), whatever it was
// told to do with it, in both directions, on threads and on one.
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/child_process.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "run/run_driver.h"
#include "support/faulty_file_system.h"
#include "support/test_support.h"
#include "text/result_code.h"

namespace ruzuda {
namespace {

using test::arm_fault;
using test::Fault;
using test::FileCall;
using test::read_file;
using test::TempDir;
using test::write_file;

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Inputs that the reads of the stream, or of the pieces on threads, take in
// more reads than the first that fails: by then several buffers of output
// have been written.

std::string records() {
  std::string bytes;
  for (int k = 0; k < 30000; ++k) {
    std::string record(768, '\0');
    // Names and addresses that fill their ranges: lines of some 300 bytes.
    for (const std::size_t at : {0, 46, 86, 336, 376, 452, 502}) {
      record.replace(at, 40, 40, static_cast<char>('a' + (k + at) % 26));
    }
    bytes += record;
  }
  return bytes;
}

std::string lines() {
  std::string bytes;
  for (int k = 0; k < 60000; ++k) {
    bytes += ",,,\"#" + std::to_string(k) + "\",,,,,\"" + std::string(40, 'a' + k % 26) + "\"," +
             std::string(43, ',') + "\r\n";
  }
  return bytes;
}

struct Treatment {
  const char* label;
  const char* option;  // nullptr: none
  const char* keys;    // at the existing-data question
  bool holds_data;
};

const Treatment kTreatments[] = {
    {"a new output", nullptr, "", false},
    {"/U", "/U", "", true},
    {"/M", "/M", "", true},
    {"the answer Y", nullptr, "Y", true},
    {"the answer N", nullptr, "N", true},
};

// Runs the program's run in a child in dir, keys on its standard input, its
// standard output and error discarded, every read of a file from the
// first_failing-th on failing; held to one processor when asked. Returns the
// exit status.
int run_with_failing_reads(const std::string& dir, std::vector<std::string> args,
                           const std::string& keys, unsigned first_failing, bool one_processor) {
  int input[2];
  if (pipe(input) != 0) return -1;
  if (write(input[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return -1;
  close(input[1]);
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(input[0], 0);
    dup2(null, 1);
    dup2(null, 2);
    if (one_processor) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(sched_getcpu(), &one);
      sched_setaffinity(0, sizeof one, &one);
    }
    for (const FileCall call : {FileCall::kRead, FileCall::kReadAt}) {
      arm_fault({call, first_failing, Fault::kFail, EIO, 0, 0, true});
    }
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
  int status = 0;
  if (!test::wait_child(child, status, 0, 20'000)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ReadFailurePartWay, GivesTheOutputBack) {
  struct Side {
    const char* label;
    std::vector<std::string> args;
    std::string input;
    std::string old;
    ResultCode code;
    unsigned first_failing;  // of 23 reads or more toward QUON, of 6 toward VELM
  };
  const Side sides[] = {
      {"VELM to QUON",
       {"/AIN", "/POUT"},
       records(),
       "\"old\",\r\n\x1a",
       RESULT_VELM_READ_ERROR,
       10},
      {"QUON to VELM",
       {"/PIN", "/AOUT"},
       lines(),
       std::string(1536, 'o'),
       RESULT_QUON_READ_ERROR,
       4},
  };
  for (const Side& side : sides) {
    for (const Treatment& treatment : kTreatments) {
      for (const bool one_processor : {false, true}) {
        SCOPED_TRACE(testing::Message() << side.label << ", " << treatment.label
                                        << (one_processor ? ", one processor" : ", threads"));
        TempDir dir;
        write_file(dir.file("IN.DAT"), side.input);
        if (treatment.holds_data) write_file(dir.file("OUT.DAT"), side.old);
        std::vector<std::string> args = side.args;
        if (treatment.option != nullptr) args.push_back(treatment.option);
        EXPECT_EQ(run_with_failing_reads(dir.path(), args, treatment.keys, side.first_failing,
                                         one_processor),
                  side.code);
        EXPECT_TRUE(read_file(dir.file("OUT.DAT")) == (treatment.holds_data ? side.old : ""));
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"IN.DAT", "OUT.DAT"}));
      }
    }
  }
}

}  // namespace
}  // namespace ruzuda

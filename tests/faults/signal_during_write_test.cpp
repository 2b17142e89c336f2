// A signal that comes while a write is under way, as the file system seam
// lets it come half way through one: the termination handler gives the output
// back as it was, however it was being written, and the process ends by that
// signal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "gtest/gtest.h"
#include "platform/file_stream.h"
#include "platform/termination.h"
#include "support/faulty_file_system.h"
#include "support/test_support.h"

namespace ruzuda {
namespace {

using test::arm_fault;
using test::Fault;
using test::FileCall;
using test::read_file;
using test::TempDir;
using test::write_file;

struct SignalCase {
  const char* label;
  OpenMode mode;
  std::string before;
  bool no_replacement;  // overwriting in place after a copy
  unsigned nth_write;   // the write the signal comes in
  int signal_number;
};

const SignalCase kSignalCases[] = {
    {"appending after a final 0x1A, at the first write", OpenMode::kAppendText, "\"old\",\r\n\x1a",
     false, 1, SIGINT},
    {"appending, at a later write", OpenMode::kAppendBinary, "old", false, 3, SIGTERM},
    {"overwriting into a new file", OpenMode::kWriteText, "\"old\",\r\n\x1a", false, 2, SIGHUP},
    {"overwriting in place after a copy", OpenMode::kWriteBinary, std::string(100'000, 'o'), true,
     2, SIGTERM},
};

// In a child: the handlers, an output that many units flush through, the
// signal armed in one of its writes.
[[noreturn]] void write_until_signalled(const std::string& name, const SignalCase& c) {
  install_termination_handlers(-1);
  if (c.no_replacement) arm_fault({FileCall::kMakeReplacement, 1, Fault::kFail, EPERM});
  FileStream stream;
  if (!stream_open(stream, name, c.mode)) _exit(2);
  arm_fault({FileCall::kWrite, c.nth_write, Fault::kSignal, 0, 0, c.signal_number});
  const std::string unit(700, 'u');
  for (int k = 0; k < 6000; ++k) stream_write(stream, unit.data(), unit.size());
  stream_close(stream);
  _exit(3);
}

TEST(SignalDuringWrite, GivesTheOutputBackAndEndsByTheSignal) {
  for (const SignalCase& c : kSignalCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string name = dir.file("OUT.DAT");
    write_file(name, c.before);
    const pid_t child = fork();
    if (child == 0) write_until_signalled(name, c);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal_number);
    EXPECT_TRUE(read_file(name) == c.before) << read_file(name).size() << " bytes";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

}  // namespace
}  // namespace ruzuda

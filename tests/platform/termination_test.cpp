#include "platform/termination.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>

#include "platform/child_process.h"
#include "platform/file_stream.h"
#include "support/test_support.h"

namespace ruzuda {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

struct GiveBackCase {
  const char* label;
  int signal_number;
  OpenMode mode;
  std::optional<std::string> old_bytes;  // the file before the open; none: no file
};

// In a child: the handlers, an output with two units flushed, one more waiting
// in the buffer and a torn piece of a unit written behind the stream's back, as
// a write cut short would leave it; then the signal.
[[noreturn]] void write_and_signal(const std::string& name, const GiveBackCase& c) {
  install_termination_handlers(-1);
  FileStream stream;
  if (!stream_open(stream, name, c.mode)) _exit(2);
  stream_write(stream, "one\n", 4);
  stream_write(stream, "two\n", 4);
  stream_flush(stream);
  stream_write(stream, "three\n", 6);
  if (write(stream.fd, "fo", 2) != 2) _exit(3);
  raise(c.signal_number);
  _exit(4);
}

// The output as it was, whichever way it was written, and nothing beside it.
TEST(Termination, GivesTheOutputBackAsItWasAndEndsByTheSignal) {
  const GiveBackCase cases[] = {
      {"SIGTERM, written afresh into a new file", SIGTERM, OpenMode::kWriteBinary, "old"},
      {"SIGINT, a file the open created", SIGINT, OpenMode::kWriteBinary, std::nullopt},
      {"SIGUSR2, appended to", SIGUSR2, OpenMode::kAppendBinary, "old\n"},
      {"SIGPROF, text after a final 0x1A", SIGPROF, OpenMode::kAppendText, "old\r\n\x1a"},
  };
  for (const GiveBackCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string name = dir.file("OUT.DAT");
    if (c.old_bytes) write_file(name, *c.old_bytes);
    const pid_t child = fork();
    if (child == 0) write_and_signal(name, c);
    int status = 0;
    ASSERT_TRUE(test::wait_child(child, status));
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal_number);
    EXPECT_EQ(read_file(name), c.old_bytes.value_or(""));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

// A closed stream is no longer watched: its file keeps everything, and the
// descriptor number, open again on another file, does not change that one.
TEST(Termination, LeavesClosedOutputsAlone) {
  TempDir dir;
  const pid_t child = fork();
  if (child == 0) {
    install_termination_handlers(-1);
    FileStream stream;
    if (!stream_open(stream, dir.file("A.DAT"), OpenMode::kWriteBinary)) _exit(2);
    stream_write(stream, "kept", 4);
    if (!stream_close(stream)) _exit(3);
    const int other = open(dir.file("B.DAT").c_str(), O_WRONLY | O_CREAT, 0600);
    if (write(other, "also kept", 9) != 9) _exit(4);
    raise(SIGTERM);
    _exit(5);
  }
  int status = 0;
  ASSERT_TRUE(test::wait_child(child, status));
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(read_file(dir.file("A.DAT")), "kept");
  EXPECT_EQ(read_file(dir.file("B.DAT")), "also kept");
}

// A signal ignored when the process started stays ignored.
TEST(Termination, SignalIgnoredAtTheStartStaysIgnored) {
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGUSR1, SIG_IGN);
    install_termination_handlers(-1);
    raise(SIGUSR1);
    _exit(7);
  }
  int status = 0;
  ASSERT_TRUE(test::wait_child(child, status));
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace
}  // namespace ruzuda

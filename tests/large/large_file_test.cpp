// A VELM file of more than 4 GiB: sizes, byte counts and the percentage are
// 64-bit throughout, so the count and every percentage come out right.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "support/expected_output.h"
#include "support/test_support.h"
#include "text/console_texts.h"

namespace ruzuda {
namespace {

TEST(LargeFile, SparseVelmFileOfMoreThanFourGibConvertsWhole) {
  test::TempDir dir;
  constexpr long long kRecords = 5'600'000;  // 4.3 GB, past every 32-bit limit
  {
    const int fd = open(dir.file("BIG.DAT").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, kRecords * 768), 0);
    close(fd);
  }
  // Standard output goes to a file: a redraw per record is too much to hold.
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(dir.file("stdout").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    const int null = open("/dev/null", O_RDONLY);
    dup2(out, 1);
    dup2(null, 0);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execl(RUZUDA_EXE, RUZUDA_EXE, "/ABIG.DAT", "/PBIG.TXT", "/U", "/B", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::string out = test::read_file(dir.file("stdout"));
  const std::string last_line = test::progress_line(100);
  const std::string success = test::success_line(kRecords);
  ASSERT_GE(out.size(), last_line.size() + success.size());
  EXPECT_EQ(out.substr(out.size() - success.size()), success);
  EXPECT_EQ(out.substr(out.size() - success.size() - last_line.size(), last_line.size()),
            last_line);
  // Half way through the percentage shows 50, not a wrapped 32-bit value.
  const std::string half = test::text(kProgressPrefix) + " 50 % / 100 %)";
  EXPECT_NE(out.find(half), std::string::npos);
  EXPECT_EQ(out.find(test::text(kProgressPrefix) + "-"), std::string::npos);

  // Every record was all zero, so every line is 52 commas and CR LF.
  struct stat info;
  ASSERT_EQ(stat(dir.file("BIG.TXT").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, kRecords * 54);
}

}  // namespace
}  // namespace ruzuda

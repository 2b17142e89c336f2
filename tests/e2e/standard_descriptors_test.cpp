// A program started without its standard input or output must not let its
// first data file take descriptor 0 or 1: the console would print into that
// file, or the keys be read from it.
#include <string>

#include "gtest/gtest.h"
#include "support/test_support.h"

namespace ruzuda {
namespace {

using test::read_file;
using test::run_ruzuda;
using test::RunOptions;
using test::TempDir;
using test::write_file;

const std::string kEmptyLine = std::string(52, ',') + "\r\n";

TEST(StandardDescriptors, WithoutStandardOutputTheConsoleNeverWritesIntoTheOutput) {
  TempDir dir;
  write_file(dir.file("IN.DAT"), kEmptyLine);
  const std::string existing(768, 'x');
  write_file(dir.file("OUT.DAT"), existing);
  // The question flushes the console while the VELM file is open for appending.
  RunOptions options;
  options.input = "Y";
  options.close_stdout = true;
  const auto run = run_ruzuda(dir.path(), {"/PIN", "/AOUT"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), existing + std::string(768, '\0'));
  EXPECT_EQ(read_file(dir.file("IN.DAT")), kEmptyLine);
}

TEST(StandardDescriptors, WithoutStandardInputNoKeyIsReadFromTheInputFile) {
  TempDir dir;
  // A record whose first byte would answer "overwrite" if it were read as a key.
  const std::string record = "N" + std::string(767, '\0');
  write_file(dir.file("IN.DAT"), record);
  write_file(dir.file("OUT.DAT"), kEmptyLine);
  RunOptions options;
  options.close_stdin = true;
  const auto run = run_ruzuda(dir.path(), {"/AIN", "/POUT"}, options);
  EXPECT_EQ(run.status, 119) << "no key can come, so the question cannot be answered";
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), kEmptyLine);
  EXPECT_EQ(read_file(dir.file("IN.DAT")), record);
}

}  // namespace
}  // namespace ruzuda

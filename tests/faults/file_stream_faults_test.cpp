// A file stream over a file system that fails on command: short writes and
// interrupted ones still put every unit in the file; a write the system
// refuses, a failing close, a rename or a cut that fails each give the output
// back as it was before the open, byte for byte, with nothing left beside it;
// and where the output cannot be replaced, a copy of it stands in.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/file_stream.h"
#include "support/faulty_file_system.h"
#include "support/test_support.h"

namespace ruzuda {
namespace {

using test::arm_fault;
using test::Fault;
using test::FaultPlan;
using test::FileCall;
using test::names_in;
using test::read_file;
using test::TempDir;
using test::write_file;

// Units that fill the stream's buffer a few times over, so that a fault can
// meet the first flush, a later one or the close.
std::vector<std::string> units_of(bool lines) {
  std::vector<std::string> units;
  for (int k = 0; k < 3000; ++k) {
    const char letter = static_cast<char>('a' + k % 26);
    units.push_back(lines ? std::string(400 + k % 300, letter) + "\n" : std::string(768, letter));
  }
  return units;
}

// What the units become in the file: each LF as CR LF in a text mode.
std::string stored(const std::vector<std::string>& units, bool text) {
  std::string bytes;
  for (const std::string& unit : units) {
    bytes += unit;
    if (text && !bytes.empty() && bytes.back() == '\n') bytes.insert(bytes.size() - 1, "\r");
  }
  return bytes;
}

struct FaultCase {
  const char* label;
  OpenMode mode;
  std::optional<std::string> before;  // none: no file before the open
  std::vector<FaultPlan> faults;
  bool kept;        // the close succeeds and the run's bytes stay
  int failure = 0;  // else the stream's reason
};

bool is_text(OpenMode mode) {
  return mode == OpenMode::kAppendText || mode == OpenMode::kWriteText;
}

std::string kept_bytes(const FaultCase& c, const std::vector<std::string>& units) {
  std::string old = c.before.value_or("");
  if (c.mode == OpenMode::kWriteBinary || c.mode == OpenMode::kWriteText) old.clear();
  if (c.mode == OpenMode::kAppendText && !old.empty() && old.back() == '\x1a') old.pop_back();
  return old + stored(units, is_text(c.mode));
}

const std::string kMarked = "\"old\",\r\n\x1a";

const FaultCase kFaultCases[] = {
    {"short writes, appending",
     OpenMode::kAppendBinary,
     "old",
     {{FileCall::kWrite, 1, Fault::kShort, 0, 1000, 0, true}},
     true},
    {"short writes, overwriting in text",
     OpenMode::kWriteText,
     kMarked,
     {{FileCall::kWrite, 2, Fault::kShort, 0, 97, 0, true}},
     true},
    {"an interrupted first write",
     OpenMode::kAppendText,
     kMarked,
     {{FileCall::kWrite, 1, Fault::kFail, EINTR}},
     true},
    {"an interrupted later write",
     OpenMode::kWriteBinary,
     "old",
     {{FileCall::kWrite, 3, Fault::kFail, EINTR}},
     true},
    {"EAGAIN at the second flush, appending after a final 0x1A",
     OpenMode::kAppendText,
     kMarked,
     {{FileCall::kWrite, 2, Fault::kFail, EAGAIN}},
     false,
     EAGAIN},
    {"EAGAIN, overwriting",
     OpenMode::kWriteBinary,
     "old",
     {{FileCall::kWrite, 2, Fault::kFail, EAGAIN}},
     false,
     EAGAIN},
    {"a full disk at the first flush of a new file",
     OpenMode::kAppendBinary,
     std::nullopt,
     {{FileCall::kWrite, 1, Fault::kFail, ENOSPC}},
     false,
     ENOSPC},
    {"a failing close, appending",
     OpenMode::kAppendBinary,
     "old",
     {{FileCall::kClose, 1, Fault::kFail, EIO}},
     false,
     EIO},
    {"a failing close, overwriting",
     OpenMode::kWriteText,
     kMarked,
     {{FileCall::kClose, 1, Fault::kFail, EIO}},
     false,
     EIO},
    {"a failing rename over the output",
     OpenMode::kWriteBinary,
     "old",
     {{FileCall::kPutInPlace, 1, Fault::kFail, EXDEV}},
     false,
     EXDEV},
    // The first cut is the open's own, to the file's length, which tells
    // that the mark can be taken away.
    {"taking the final 0x1A away fails",
     OpenMode::kAppendText,
     kMarked,
     {{FileCall::kTruncate, 2, Fault::kFail, EPERM}},
     false,
     EPERM},
    {"no replacement: a copy stands in, kept",
     OpenMode::kWriteText,
     kMarked,
     {{FileCall::kMakeReplacement, 1, Fault::kFail, EPERM}},
     true},
    {"no replacement: a copy stands in, put back",
     OpenMode::kWriteText,
     kMarked,
     {{FileCall::kMakeReplacement, 1, Fault::kFail, EPERM},
      {FileCall::kWrite, 2, Fault::kFail, ENOSPC}},
     false,
     ENOSPC},
    {"no replacement: a copy of several pieces put back",
     OpenMode::kWriteBinary,
     std::string(200'000, 'o'),
     {{FileCall::kMakeReplacement, 1, Fault::kFail, EPERM},
      {FileCall::kClose, 1, Fault::kFail, EIO}},
     false,
     EIO},
};

class StreamFault : public testing::TestWithParam<FaultCase> {
 protected:
  void TearDown() override { test::disarm_faults(); }
};

void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.label;
}

TEST_P(StreamFault, KeepsEveryUnitOrGivesTheFileBack) {
  const FaultCase& c = GetParam();
  const std::vector<std::string> units = units_of(is_text(c.mode));
  TempDir dir;
  const std::string name = dir.file("OUT.DAT");
  if (c.before) write_file(name, *c.before);
  test::disarm_faults();
  for (const FaultPlan& plan : c.faults) arm_fault(plan);
  FileStream stream;
  ASSERT_TRUE(stream_open(stream, name, c.mode));
  for (const std::string& unit : units) stream_write(stream, unit.data(), unit.size());
  EXPECT_EQ(stream_close(stream), c.kept);
  test::disarm_faults();

  EXPECT_EQ(stream_failure(stream), c.failure);
  EXPECT_EQ(stream_give_back_failure(stream), 0);
  const std::string expected = c.kept ? kept_bytes(c, units) : c.before.value_or("");
  EXPECT_TRUE(read_file(name) == expected)
      << read_file(name).size() << " bytes, expected " << expected.size();
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"OUT.DAT"});
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamFault, testing::ValuesIn(kFaultCases));

// Without a replacement and without a copy, an output that holds data cannot
// be written afresh so that it can be given back: the open fails with the
// copy's reason, and the file is as it was.
TEST(StreamFault, NoReplacementAndNoCopyIsAFailedOpen) {
  TempDir dir;
  const std::string name = dir.file("OUT.DAT");
  write_file(name, kMarked);
  test::disarm_faults();
  arm_fault({FileCall::kMakeReplacement, 1, Fault::kFail, EPERM});
  arm_fault({FileCall::kMakeCopy, 1, Fault::kFail, ENOSPC});
  FileStream stream;
  EXPECT_FALSE(stream_open(stream, name, OpenMode::kWriteText));
  test::disarm_faults();
  EXPECT_EQ(stream_failure(stream), ENOSPC);
  EXPECT_EQ(read_file(name), kMarked);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"OUT.DAT"});
}

// A file ending in 0x1A that cannot be shortened (append-only) cannot lose its
// mark to an append: the open fails, before anything is written, and the file
// is as it was.
TEST(StreamFault, AMarkThatCannotGoIsAFailedOpen) {
  TempDir dir;
  const std::string name = dir.file("OUT.DAT");
  write_file(name, kMarked);
  test::disarm_faults();
  arm_fault({FileCall::kTruncate, 1, Fault::kFail, EPERM});
  FileStream stream;
  EXPECT_FALSE(stream_open(stream, name, OpenMode::kAppendText));
  test::disarm_faults();
  EXPECT_EQ(stream_failure(stream), EPERM);
  EXPECT_EQ(read_file(name), kMarked);
}

// When the undo itself fails, the stream says so, with the reason, and the
// close is no success; a copy that could not be put back stays for the
// person to take.
TEST(StreamFault, AnUndoThatFailsIsTold) {
  struct Case {
    const char* label;
    OpenMode mode;
    std::vector<FaultPlan> faults;
    std::size_t files_left;  // beside the output
  };
  const Case cases[] = {
      {"the cut back fails",
       OpenMode::kAppendBinary,
       {{FileCall::kClose, 1, Fault::kFail, EIO},
        {FileCall::kTruncateHandle, 1, Fault::kFail, EROFS}},
       0},
      {"the copy cannot be read back",
       OpenMode::kWriteBinary,
       {{FileCall::kMakeReplacement, 1, Fault::kFail, EPERM},
        {FileCall::kClose, 1, Fault::kFail, EIO},
        {FileCall::kReadCopy, 1, Fault::kFail, EROFS}},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string name = dir.file("OUT.DAT");
    write_file(name, "old");
    test::disarm_faults();
    for (const FaultPlan& plan : c.faults) arm_fault(plan);
    FileStream stream;
    ASSERT_TRUE(stream_open(stream, name, c.mode));
    stream_write(stream, "new", 3);
    EXPECT_FALSE(stream_close(stream));
    test::disarm_faults();
    EXPECT_EQ(stream_failure(stream), EIO);
    EXPECT_EQ(stream_give_back_failure(stream), EROFS);
    EXPECT_EQ(names_in(dir.path()).size(), 1 + c.files_left);
  }
}

}  // namespace
}  // namespace ruzuda

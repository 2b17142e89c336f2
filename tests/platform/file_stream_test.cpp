#include "platform/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "text/line_feeds.h"

namespace ruzuda {
namespace {

using test::file_exists;
using test::names_in;
using test::patterned_bytes;
using test::read_file;
using test::TempDir;
using test::write_file;

const char* mode_name(OpenMode mode) {
  switch (mode) {
    case OpenMode::kReadBinary:
      return "rb";
    case OpenMode::kAppendBinary:
      return "a+b";
    case OpenMode::kAppendText:
      return "a+t";
    case OpenMode::kWriteText:
      return "wt";
    case OpenMode::kWriteBinary:
      return "wb";
  }
  return "?";
}

void write_unit(FileStream& stream, std::string_view unit) {
  stream_write(stream, unit.data(), unit.size());
}

// Every read of a file with stream_read_some, of at most request bytes each,
// until the end of the file or a failure.
std::vector<std::string> read_all_pieces(FileStream& stream, std::size_t request) {
  std::vector<std::string> pieces;
  std::string piece(request, '\0');
  for (;;) {
    const std::size_t got = stream_read_some(stream, piece.data(), request);
    if (got == 0) return pieces;
    pieces.push_back(piece.substr(0, got));
  }
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string all;
  for (const std::string& piece : pieces) all += piece;
  return all;
}

// --- Opening -----------------------------------------------------------------

struct OpenCase {
  OpenMode mode;
  bool exists;
  bool opens;
  const char* after;  // the file's bytes after open and close; nullptr: no file
  std::int64_t length;
};

TEST(FileStreamOpen, ModesCreateKeepOrEmptyTheFile) {
  const OpenCase cases[] = {
      {OpenMode::kReadBinary, false, false, nullptr, 0},
      {OpenMode::kReadBinary, true, true, "OLD\r\n", 5},
      {OpenMode::kAppendBinary, false, true, "", 0},
      {OpenMode::kAppendBinary, true, true, "OLD\r\n", 5},
      {OpenMode::kAppendText, false, true, "", 0},
      {OpenMode::kAppendText, true, true, "OLD\r\n", 5},
      {OpenMode::kWriteText, false, true, "", 0},
      {OpenMode::kWriteText, true, true, "", 0},
      {OpenMode::kWriteBinary, false, true, "", 0},
      {OpenMode::kWriteBinary, true, true, "", 0},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(std::string(mode_name(c.mode)) + (c.exists ? " existing" : " missing"));
    TempDir dir;
    const std::string name = dir.file("F.DAT");
    if (c.exists) write_file(name, "OLD\r\n");
    FileStream stream;
    ASSERT_EQ(stream_open(stream, name, c.mode), c.opens);
    EXPECT_EQ(stream_is_open(stream), c.opens);
    if (c.opens) {
      EXPECT_EQ(stream_length(stream), c.length);
    }
    EXPECT_TRUE(stream_close(stream));
    EXPECT_FALSE(stream_is_open(stream));
    EXPECT_TRUE(stream_close(stream)) << "closing a closed stream";
    if (c.after == nullptr) {
      EXPECT_FALSE(file_exists(name));
    } else {
      EXPECT_EQ(read_file(name), c.after);
    }
  }
}

TEST(FileStreamOpen, AppendGoesToTheEndAndWriteStartsAfresh) {
  TempDir dir;
  const std::string name = dir.file("F.DAT");
  write_file(name, "OLD");
  FileStream stream;
  ASSERT_TRUE(stream_open(stream, name, OpenMode::kAppendBinary));
  write_unit(stream, "NEW");
  ASSERT_TRUE(stream_close(stream));
  EXPECT_EQ(read_file(name), "OLDNEW");

  ASSERT_TRUE(stream_open(stream, name, OpenMode::kWriteBinary));
  write_unit(stream, "X");
  ASSERT_TRUE(stream_close(stream));
  EXPECT_EQ(read_file(name), "X");
}

TEST(FileStreamOpen, DirectoryOpensForReadingOnlyAndFailsToRead) {
  TempDir dir;
  FileStream stream;
  ASSERT_TRUE(stream_open(stream, dir.path(), OpenMode::kReadBinary));
  char record[768];
  EXPECT_EQ(stream_read(stream, record, sizeof record), 0u);
  EXPECT_TRUE(stream_error(stream));
  stream_close(stream);

  ASSERT_TRUE(stream_open(stream, dir.path(), OpenMode::kReadBinary));
  EXPECT_EQ(stream_read_some(stream, record, sizeof record), 0u);
  EXPECT_TRUE(stream_error(stream));
  EXPECT_FALSE(stream_eof(stream));
  stream_close(stream);

  for (OpenMode mode : {OpenMode::kAppendBinary, OpenMode::kAppendText, OpenMode::kWriteText,
                        OpenMode::kWriteBinary}) {
    EXPECT_FALSE(stream_open(stream, dir.path(), mode)) << mode_name(mode);
    EXPECT_FALSE(stream_is_open(stream));
  }
}

TEST(FileStreamOpen, NamesOfAnyLength) {
  TempDir dir;
  std::string name = dir.path();
  for (int level = 0; level < 8; ++level) {
    name += "/" + std::string(60, 'd');
    ASSERT_EQ(mkdir(name.c_str(), 0777), 0);
  }
  name += "/F.DAT";
  FileStream stream;
  ASSERT_TRUE(stream_open(stream, name, OpenMode::kWriteBinary)) << name.size() << " bytes";
  write_unit(stream, "A");
  EXPECT_TRUE(stream_close(stream));
  EXPECT_EQ(read_file(name), "A");

  // One component too long for the file system: an ordinary failure.
  EXPECT_FALSE(stream_open(stream, dir.file(std::string(300, 'n')), OpenMode::kWriteBinary));
  EXPECT_FALSE(stream_open(stream, dir.file(std::string(300, 'n')), OpenMode::kReadBinary));
  EXPECT_FALSE(stream_is_open(stream));
}

// --- The end-of-file mark ------------------------------------------------------

struct MarkCase {
  OpenMode mode;
  const char* before;
  const char* after;
  std::int64_t length;
};

TEST(FileStreamOpen, AppendTextRemovesOnlyAFinalMark) {
  const MarkCase cases[] = {
      {OpenMode::kAppendText, "A\r\n\x1a", "A\r\n", 3},
      {OpenMode::kAppendText, "\x1a", "", 0},
      {OpenMode::kAppendText, "A\r\n\x1a\x1a", "A\r\n\x1a", 4},
      {OpenMode::kAppendText, "A\x1a\r\n", "A\x1a\r\n", 4},
      {OpenMode::kAppendBinary, "A\r\n\x1a", "A\r\n\x1a", 4},
      {OpenMode::kReadBinary, "A\r\n\x1a", "A\r\n\x1a", 4},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(std::string(mode_name(c.mode)) + " on " + testing::PrintToString(c.before));
    TempDir dir;
    const std::string name = dir.file("Q.DAT");
    write_file(name, c.before);
    FileStream stream;
    ASSERT_TRUE(stream_open(stream, name, c.mode));
    EXPECT_EQ(stream_length(stream), c.length);
    EXPECT_TRUE(stream_close(stream));
    EXPECT_EQ(read_file(name), c.after);
  }
}

TEST(FileStreamOpen, AppendedLinesFollowTheLastLineDirectly) {
  TempDir dir;
  const std::string name = dir.file("Q.DAT");
  write_file(name, "\"A\",\r\n\x1a");
  FileStream stream;
  ASSERT_TRUE(stream_open(stream, name, OpenMode::kAppendText));
  write_unit(stream, "\"B\",\n");
  ASSERT_TRUE(stream_close(stream));
  EXPECT_EQ(read_file(name), "\"A\",\r\n\"B\",\r\n");
}

// --- Same file twice -----------------------------------------------------------

TEST(FileStreamOpen, RefusesTheInputAgainAsOutputBeforeChangingIt) {
  enum class Alias { kSameName, kHardLink, kSymbolicLink };
  const std::string original = "A\r\n\x1a";
  for (Alias alias : {Alias::kSameName, Alias::kHardLink, Alias::kSymbolicLink}) {
    for (OpenMode mode : {OpenMode::kAppendBinary, OpenMode::kAppendText, OpenMode::kWriteText,
                          OpenMode::kWriteBinary}) {
      SCOPED_TRACE(std::string(mode_name(mode)) + " alias " +
                   std::to_string(static_cast<int>(alias)));
      TempDir dir;
      const std::string name = dir.file("IN.DAT");
      write_file(name, original);
      std::string other = name;
      if (alias == Alias::kHardLink) {
        other = dir.file("HARD.DAT");
        ASSERT_EQ(link(name.c_str(), other.c_str()), 0);
      } else if (alias == Alias::kSymbolicLink) {
        other = dir.file("SOFT.DAT");
        ASSERT_EQ(symlink(name.c_str(), other.c_str()), 0);
      }
      FileStream input, output;
      ASSERT_TRUE(stream_open(input, name, OpenMode::kReadBinary));
      EXPECT_FALSE(stream_open(output, other, mode, &input));
      EXPECT_FALSE(stream_is_open(output));
      EXPECT_EQ(read_file(name), original);

      // Another file is accepted.
      EXPECT_TRUE(stream_open(output, dir.file("OUT.DAT"), mode, &input));
      EXPECT_TRUE(stream_close(output));
      EXPECT_TRUE(stream_close(input));
    }
  }
}

// --- Translation -------------------------------------------------------------

TEST(FileStreamWrite, TextModesStoreEachLineFeedAsCrLf) {
  const struct {
    OpenMode mode;
    const char* stored;
  } cases[] = {
      {OpenMode::kAppendText, "\"A\",\r\n\r\r\nB\r\n\r\n"},
      {OpenMode::kWriteText, "\"A\",\r\n\r\r\nB\r\n\r\n"},
      {OpenMode::kAppendBinary, "\"A\",\n\r\nB\n\n"},
      {OpenMode::kWriteBinary, "\"A\",\n\r\nB\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(mode_name(c.mode));
    TempDir dir;
    const std::string name = dir.file("Q.DAT");
    FileStream stream;
    ASSERT_TRUE(stream_open(stream, name, c.mode));
    for (const char* unit : {"\"A\",\n", "\r\n", "B\n\n"}) write_unit(stream, unit);
    ASSERT_TRUE(stream_close(stream));
    EXPECT_EQ(read_file(name), c.stored);
  }
}

TEST(FileStreamWrite, UnitsLargerThanTheBufferArriveWhole) {
  // Text units whose translation alone outgrows the buffer, and a binary one.
  std::string lines;
  while (lines.size() < kStreamBufferSize) lines += "\"0123456789\",\n";
  std::string stored_lines;
  for (char c : lines) stored_lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
  const std::string binary(kStreamBufferSize * 3 / 2, 'b');
  const struct {
    OpenMode mode;
    const std::string& unit;
    const std::string& stored;
  } cases[] = {
      {OpenMode::kWriteText, lines, stored_lines},
      {OpenMode::kWriteBinary, binary, binary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(mode_name(c.mode));
    TempDir dir;
    const std::string name = dir.file("BIG.DAT");
    FileStream stream;
    ASSERT_TRUE(stream_open(stream, name, c.mode));
    write_unit(stream, "first\n");
    write_unit(stream, c.unit);
    write_unit(stream, "last\n");
    ASSERT_TRUE(stream_close(stream));
    const std::string lf = c.mode == OpenMode::kWriteText ? "\r\n" : "\n";
    EXPECT_TRUE(read_file(name) == "first" + lf + c.stored + "last" + lf);
  }
}

// --- Reading -------------------------------------------------------------------

TEST(FileStreamRead, BlockReadsStopShortOnlyAtTheEnd) {
  const struct {
    std::size_t file_size;
    std::vector<std::size_t> counts;  // what each 768-byte read returns
    std::vector<bool> eofs;
  } cases[] = {
      {2 * 768, {768, 768, 0}, {false, false, true}},
      {2 * 768 + 100, {768, 768, 100}, {false, false, true}},
      {0, {0}, {true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_size);
    TempDir dir;
    std::string bytes(c.file_size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    write_file(dir.file("V.DAT"), bytes);
    FileStream stream;
    ASSERT_TRUE(stream_open(stream, dir.file("V.DAT"), OpenMode::kReadBinary));
    EXPECT_EQ(stream_length(stream), static_cast<std::int64_t>(c.file_size));
    std::string got;
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
      char record[768];
      EXPECT_EQ(stream_read(stream, record, sizeof record), c.counts[i]) << "read " << i;
      EXPECT_EQ(stream_eof(stream), c.eofs[i]) << "read " << i;
      got.append(record, std::min(c.counts[i], sizeof record));
    }
    EXPECT_FALSE(stream_error(stream));
    EXPECT_EQ(got, bytes);
    EXPECT_TRUE(stream_close(stream));
  }
}

// Only the slash separates directories: a backslash is a byte of the name,
// also as the trail byte of 表 (0x95 0x5C) in a Shift_JIS name.
TEST(FileNames, TheLastPartBeginsAfterTheLastSlash) {
  const struct {
    std::string_view name;
    std::size_t last_part;
  } cases[] = {
      {"x", 0}, {"../x", 3}, {"./sub/x", 6}, {"a\\b", 0}, {"\x95\x5c/x", 3}, {"d.d/\x95\x5c", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_last_part(c.name), c.last_part) << c.name;
}

// A probe takes nothing: the reads after it give every byte from the first,
// by records, by blocks and at a place found by stream_position.
TEST(FileStreamRead, AProbeTakesNothingFromTheInput) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{2 * 768 + 5}, kStreamBufferSize + 3}) {
    SCOPED_TRACE(size);
    TempDir dir;
    const std::string bytes = patterned_bytes(size);
    write_file(dir.file("V.DAT"), bytes);
    FileStream stream;
    ASSERT_TRUE(stream_open(stream, dir.file("V.DAT"), OpenMode::kReadBinary));
    EXPECT_TRUE(stream_probe(stream));
    EXPECT_EQ(stream_eof(stream), size == 0);
    EXPECT_EQ(stream_position(stream), 0);
    std::string got(size + 1, '\0');
    EXPECT_EQ(stream_read(stream, got.data(), got.size()), size);
    got.resize(size);
    EXPECT_TRUE(got == bytes);
    EXPECT_FALSE(stream_error(stream));
    stream_close(stream);

    ASSERT_TRUE(stream_open(stream, dir.file("V.DAT"), OpenMode::kReadBinary));
    EXPECT_TRUE(stream_probe(stream));
    EXPECT_TRUE(stream_probe(stream));
    EXPECT_TRUE(joined(read_all_pieces(stream, kStreamBufferSize * 2)) == bytes);
    EXPECT_TRUE(stream_eof(stream));
    stream_close(stream);
  }
}

// What cannot be read at all fails the probe, with the reason; an output
// stream is no input to probe.
TEST(FileStreamRead, AProbeOfWhatCannotBeReadFails) {
  TempDir dir;
  FileStream stream;
  ASSERT_TRUE(stream_open(stream, dir.path(), OpenMode::kReadBinary));
  EXPECT_FALSE(stream_probe(stream));
  EXPECT_TRUE(stream_error(stream));
  EXPECT_EQ(stream_failure(stream), EISDIR);
  stream_close(stream);

  ASSERT_TRUE(stream_open(stream, dir.file("OUT.DAT"), OpenMode::kAppendBinary));
  EXPECT_FALSE(stream_probe(stream));
  EXPECT_EQ(stream_failure(stream), EBADF);
  stream_close(stream);
}

TEST(FileStreamRead, ReadsAtAPlaceStopAtTheEndAndTheStreamResumesWhereTold) {
  TempDir dir;
  const std::string bytes = patterned_bytes(3 * 768 + 100);
  write_file(dir.file("V.DAT"), bytes);
  FileStream stream;
  ASSERT_TRUE(stream_open(stream, dir.file("V.DAT"), OpenMode::kReadBinary));
  char head[773];
  ASSERT_EQ(stream_read(stream, head, sizeof head), sizeof head);
  // The rest of the file waits in the buffer; the place is past what was read.
  const std::int64_t place = stream_position(stream);
  EXPECT_EQ(place, 773);

  std::string piece(1000, '\0');
  int failure = 0;
  EXPECT_EQ(stream_read_at(stream, place + 500, piece.data(), piece.size(), failure), 1000u);
  EXPECT_EQ(piece, bytes.substr(773 + 500, 1000));
  EXPECT_EQ(stream_read_at(stream, 2 * 768, piece.data(), piece.size(), failure), 868u);
  EXPECT_EQ(piece.substr(0, 868), bytes.substr(2 * 768));
  EXPECT_EQ(stream_read_at(stream, 5000, piece.data(), piece.size(), failure), 0u);
  EXPECT_EQ(failure, 0);
  EXPECT_FALSE(stream_eof(stream) || stream_error(stream));

  stream_resume_at(stream, 2000, false, 0);
  char next[10];
  EXPECT_EQ(stream_position(stream), 2000);
  ASSERT_EQ(stream_read(stream, next, sizeof next), sizeof next);
  EXPECT_EQ(std::string(next, sizeof next), bytes.substr(2000, 10));
  EXPECT_FALSE(stream_eof(stream) || stream_error(stream));
  stream_resume_at(stream, static_cast<std::int64_t>(bytes.size()), true, 0);
  EXPECT_TRUE(stream_eof(stream));
  EXPECT_FALSE(stream_error(stream));
  EXPECT_EQ(stream_read(stream, next, sizeof next), 0u);
  stream_resume_at(stream, 0, false, EIO);
  EXPECT_TRUE(stream_error(stream));
  EXPECT_EQ(stream_failure(stream), EIO);
  EXPECT_TRUE(stream_close(stream));
}

TEST(FileStreamRead, ReadsAtAPlaceTellWhyTheyFailed) {
  FileStream stream;
  // A plain file of the system whose first bytes cannot be read.
  ASSERT_TRUE(stream_open(stream, "/proc/self/mem", OpenMode::kReadBinary));
  char bytes[16];
  int failure = 0;
  EXPECT_EQ(stream_read_at(stream, 0, bytes, sizeof bytes, failure), 0u);
  EXPECT_EQ(failure, EIO);
  EXPECT_FALSE(stream_error(stream));
  stream_close(stream);
}

// A read gives what the buffer holds, else what one read of the file gives
// straight into its place: every byte once, in order, whatever the request,
// and the end of the file only after the last byte.
TEST(FileStreamRead, ReadsOfSomeGiveEveryByteOnceInOrder) {
  const std::size_t big = 2 * kStreamBufferSize + 77;
  const struct {
    const char* label;
    std::size_t size;
    std::size_t request;
    bool probed;  // the buffer holds the file's first bytes before the reads
  } cases[] = {
      {"an empty file", 0, 100, false},
      {"small requests through the buffer", 5000, 7, true},
      {"requests larger than the buffer", big, kStreamBufferSize + 11, false},
      {"after a probe, what it holds first", big, 3 * kStreamBufferSize, true},
      {"blocks of the loop of one thread", big, kStreamBufferSize + 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string bytes = patterned_bytes(c.size);
    write_file(dir.file("Q.DAT"), bytes);
    FileStream stream;
    ASSERT_TRUE(stream_open(stream, dir.file("Q.DAT"), OpenMode::kReadBinary));
    if (c.probed) {
      ASSERT_TRUE(stream_probe(stream));
    }
    const std::vector<std::string> pieces = read_all_pieces(stream, c.request);
    EXPECT_TRUE(joined(pieces) == bytes);
    // A plain file gives all that is asked for, but what the buffer holds
    // comes on its own.
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
      const bool buffered = c.probed && k == 0;
      if (!buffered) {
        EXPECT_EQ(pieces[k].size(), c.request) << "read " << k;
      }
    }
    EXPECT_TRUE(stream_eof(stream));
    EXPECT_FALSE(stream_error(stream));
    stream_close(stream);
  }
}

// The reader's block is had once, as large as asked for, and kept.
TEST(FileStreamRead, TheBlockIsHadOnceAndKept) {
  TempDir dir;
  write_file(dir.file("Q.DAT"), "abc");
  FileStream stream;
  EXPECT_EQ(stream_block(stream), nullptr);
  ASSERT_TRUE(stream_open(stream, dir.file("Q.DAT"), OpenMode::kReadBinary));
  ASSERT_TRUE(stream_reserve_block(stream, 1000));
  char* const block = stream_block(stream);
  ASSERT_NE(block, nullptr);
  block[999] = 'z';
  EXPECT_TRUE(stream_reserve_block(stream, 10));
  EXPECT_EQ(stream_block(stream), block);
  EXPECT_FALSE(stream_error(stream));
  stream_close(stream);
  EXPECT_EQ(stream_block(stream), block) << "a refused line outlives the close";
  EXPECT_EQ(block[999], 'z');
}

// Limits the address space to what is in use now and a little more: a stream
// buffer no longer fits.
void limit_to_current_use() {
  unsigned long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) _exit(90);
  std::fclose(statm);
  const auto bytes = static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + kStreamBufferSize / 2);
  const rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(91);
}

// Without the memory for its buffers an open fails before the file is opened:
// no output is emptied, no final 0x1A removed; a reader's block that cannot
// be had fails as a read with the same reason.
TEST(FileStreamOpen, WithoutMemoryNothingIsChanged) {
  if (test::kSanitizerReservesAddressSpace)
    GTEST_SKIP() << "the sanitizer reserves more than the limit";
  const struct {
    const char* title;
    OpenMode mode;
    std::string before;
    bool reserve_a_block;  // opened with memory, then a block asked for without
  } cases[] = {
      {"append text onto a final mark", OpenMode::kAppendText, "OLD\r\n\x1a", false},
      {"write text", OpenMode::kWriteText, "OLD\r\n", false},
      {"write binary", OpenMode::kWriteBinary, "OLD", false},
      {"append binary", OpenMode::kAppendBinary, "OLD", false},
      {"read binary", OpenMode::kReadBinary, "OLD\n", false},
      {"a block", OpenMode::kReadBinary, "OLD\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    const std::string name = dir.file("F.DAT");
    write_file(name, c.before);
    const pid_t pid = fork();
    if (pid == 0) {
      FileStream stream;
      if (c.reserve_a_block && !stream_open(stream, name, c.mode)) _exit(92);
      limit_to_current_use();
      if (c.reserve_a_block) {
        const bool had = stream_reserve_block(stream, 2 * kStreamBufferSize);
        _exit(!had && stream_error(stream) && stream_failure(stream) == kNoMemoryFailure ? 0 : 1);
      }
      if (stream_open(stream, name, c.mode)) _exit(2);
      _exit(stream_failure(stream) == kNoMemoryFailure ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(read_file(name) == c.before);
  }
}

// A read of a FIFO gives what its writer has written so far, without waiting
// for the rest of what it asked for, and the end only once the writer closes.
TEST(FileStreamRead, FifoGivesWhatItsWriterWroteSoFar) {
  TempDir dir;
  const std::string name = dir.file("PIPE");
  ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
  std::atomic<bool> first_read = false;
  std::thread writer([&] {
    const int fd = open(name.c_str(), O_WRONLY);
    if (fd < 0) return;
    bool ok = write(fd, "AB", 2) == 2;
    // The rest only once the first read has returned, or after ten seconds.
    for (int wait = 0; ok && !first_read && wait < 1000; ++wait) usleep(10000);
    ok = ok && write(fd, "C\r\nDE", 5) == 5;
    close(fd);
  });
  FileStream stream;
  const bool opened = stream_open(stream, name, OpenMode::kReadBinary);
  char bytes[100];
  std::size_t first = 0;
  std::vector<std::string> rest;
  if (opened) {
    first = stream_read_some(stream, bytes, sizeof bytes);
    first_read = true;
    rest = read_all_pieces(stream, sizeof bytes);
  }
  first_read = true;
  writer.join();
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(bytes, first), "AB");
  EXPECT_EQ(joined(rest), "C\r\nDE");
  EXPECT_TRUE(stream_eof(stream));
  EXPECT_FALSE(stream_error(stream));
  EXPECT_EQ(stream_position(stream), -1) << "a FIFO has no places to read at";
  stream_close(stream);
}

// --- Write failures ------------------------------------------------------------

TEST(FileStreamWrite, FailureToWriteIsReportedOnFlushAndClose) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const std::string name = dir.file("FULL.DAT");
  ASSERT_EQ(symlink("/dev/full", name.c_str()), 0);
  for (OpenMode mode : {OpenMode::kAppendText, OpenMode::kWriteBinary}) {
    SCOPED_TRACE(mode_name(mode));
    FileStream stream;
    ASSERT_TRUE(stream_open(stream, name, mode));
    write_unit(stream, "\"A\",\n");
    EXPECT_FALSE(stream_error(stream)) << "the unit waits in the buffer";
    stream_flush(stream);
    EXPECT_TRUE(stream_error(stream));
    write_unit(stream, "\"B\",\n");
    EXPECT_TRUE(stream_error(stream)) << "the indicator stays";
    EXPECT_FALSE(stream_close(stream));
    EXPECT_FALSE(stream_is_open(stream));

    ASSERT_TRUE(stream_open(stream, name, mode));
    write_unit(stream, "\"A\",\n");
    EXPECT_FALSE(stream_close(stream)) << "the failure found by close";
    EXPECT_FALSE(stream_is_open(stream));

    ASSERT_TRUE(stream_open(stream, name, mode));
    write_unit(stream, std::string(kStreamBufferSize + 1, 'x'));
    EXPECT_TRUE(stream_error(stream)) << "a unit larger than the buffer";
    EXPECT_FALSE(stream_close(stream));
  }
}

struct GiveBackCase {
  const char* title;
  OpenMode mode;
  std::optional<std::string> before;  // the file's bytes before the open; none: no file
  std::string unit;                   // written again and again
  int count;                          // units written, or until the first failure
  long limit;                         // RLIMIT_FSIZE of the writing process
  bool fails_on_write;                // else the failure shows first at close
  std::size_t ahead;                  // bytes of the file written that stand before the first unit
};

struct WrittenUnderLimit {
  int status = -1;  // bit 0: a write failed, bit 1: the close failed
  std::uint64_t stored = 0;
};

// In a child process with SIGXFSZ ignored and the file size limited: writes the
// units, stopping at the first failure, then one short unit that must be
// ignored, and closes. The units the stream counts as stored come back through
// a pipe.
WrittenUnderLimit write_under_limit(const std::string& name, const GiveBackCase& c) {
  int counts[2];
  if (pipe(counts) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(counts[0]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(c.limit), static_cast<rlim_t>(c.limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
    FileStream stream;
    if (!stream_open(stream, name, c.mode)) _exit(100);
    for (int i = 0; i < c.count && !stream_error(stream); ++i) write_unit(stream, c.unit);
    const bool failed = stream_error(stream);
    write_unit(stream, "Z");
    const bool closed = stream_close(stream);
    const std::uint64_t stored = stream_units_stored(stream);
    if (write(counts[1], &stored, sizeof stored) != sizeof stored) _exit(101);
    _exit((failed ? 1 : 0) | (closed ? 0 : 2));
  }
  close(counts[1]);
  WrittenUnderLimit written;
  if (read(counts[0], &written.stored, sizeof written.stored) != sizeof written.stored) {
    written.stored = UINT64_MAX;
  }
  close(counts[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  written.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return written;
}

// A failed write or close gives the file back byte for byte, a final 0x1A
// included, a created one empty, with nothing left beside it; the stream still
// counts the whole units that reached the file before.
TEST(FileStreamWrite, FailedWritesGiveTheFileBack) {
  const std::string record(768, 'r');
  const std::string line = std::string(99, 'q') + "\n";
  const std::string huge(kStreamBufferSize * 3 / 2, 'h');
  const GiveBackCase cases[] = {
      {"records fill the buffer", OpenMode::kWriteBinary, "", record, 3000, 100000, true, 0},
      {"records appended", OpenMode::kAppendBinary, std::string(1536, 'o'), record, 3000, 100000,
       true, 1536},
      {"lines appended after a mark", OpenMode::kAppendText, "OLD\r\n\x1a", line, 20000, 50000,
       true, 5},
      {"lines overwritten", OpenMode::kWriteText, "OLD\r\n", line, 20000, 50000, true, 0},
      {"records into a file the open creates", OpenMode::kAppendBinary, std::nullopt, record, 3000,
       100000, true, 0},
      {"failure found by close", OpenMode::kWriteBinary, "", record, 10, 5000, false, 0},
      {"failure found by close, overwriting", OpenMode::kWriteBinary, "old", record, 10, 5000,
       false, 0},
      {"units larger than the buffer", OpenMode::kWriteBinary, "", huge, 3,
       static_cast<long>(2 * kStreamBufferSize), true, 0},
  };
  for (const GiveBackCase& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    const std::string name = dir.file("OUT.DAT");
    if (c.before) write_file(name, *c.before);
    const WrittenUnderLimit written = write_under_limit(name, c);
    EXPECT_EQ(written.status, c.fails_on_write ? 3 : 2);
    EXPECT_EQ(read_file(name), c.before.value_or(""));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"OUT.DAT"});
    std::size_t stored_size = c.unit.size();
    if (c.mode == OpenMode::kAppendText || c.mode == OpenMode::kWriteText) ++stored_size;
    EXPECT_EQ(written.stored, (static_cast<std::size_t>(c.limit) - c.ahead) / stored_size)
        << "the whole units that fitted under the limit";
  }
}

// Every write to a stream that cannot take one fails with a reason, so that a
// diagnostic can say why: one unit or a batch, on a stream never opened, one
// open for reading, and one written and closed.
TEST(FileStreamWrite, WritesWhereNoneCanGoFailWithAReason) {
  TempDir dir;
  write_file(dir.file("IN.DAT"), "abc");
  enum class Where { kNeverOpened, kOpenForReading, kClosed };
  const struct {
    const char* what;
    Where where;
  } places[] = {
      {"never opened", Where::kNeverOpened},
      {"open for reading", Where::kOpenForReading},
      {"closed", Where::kClosed},
  };
  const std::string unit = "unit\n";
  const std::size_t ends[] = {unit.size()};
  for (const auto& place : places) {
    for (const bool batch : {false, true}) {
      SCOPED_TRACE(testing::Message() << place.what << (batch ? ", a batch" : ", one unit"));
      FileStream stream;
      if (place.where == Where::kOpenForReading) {
        ASSERT_TRUE(stream_open(stream, dir.file("IN.DAT"), OpenMode::kReadBinary));
      } else if (place.where == Where::kClosed) {
        ASSERT_TRUE(stream_open(stream, dir.file("OUT.DAT"), OpenMode::kWriteBinary));
        write_unit(stream, unit);
        ASSERT_TRUE(stream_close(stream));
      }
      if (batch) {
        EXPECT_EQ(stream_write_stored_units(stream, unit.data(), ends, 1), 0u);
      } else {
        write_unit(stream, unit);
      }
      EXPECT_TRUE(stream_error(stream));
      EXPECT_EQ(stream_failure(stream), EBADF);
      stream_close(stream);
    }
  }
  EXPECT_EQ(read_file(dir.file("IN.DAT")), "abc");
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), unit);
}

// --- Units written together ----------------------------------------------------

// piece, times times over.
std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t k = 0; k < times; ++k) out += piece;
  return out;
}

struct UnitsWritten {
  std::string file;        // what the file held right before the close
  std::size_t taken = 0;   // units the stream took before its error indicator was set
  std::size_t stored = 0;  // whole units that reached the file, as the stream counts them
  bool closed = false;
};

// The batch that writes units straight into the stream's buffer.
constexpr std::size_t kInPlace = SIZE_MAX;

// The stored form of unit as a text mode keeps it, else the unit.
std::string stored_form(OpenMode mode, const std::string& unit) {
  if (mode != OpenMode::kWriteText) return unit;
  std::string stored(2 * unit.size(), '\0');
  stored.resize(copy_with_crlf(unit.data(), unit.size(), stored.data()));
  return stored;
}

// Writes units from k on in their stored form straight into the stream's
// buffer, as many as its room takes, flushing first when it takes none; one
// larger than the whole buffer goes through stream_write_stored_units. Returns
// the units taken before the error indicator was set.
std::size_t write_in_place(FileStream& stream, OpenMode mode, const std::vector<std::string>& units,
                           std::size_t k) {
  const std::string first = stored_form(mode, units[k]);
  if (first.size() > kStreamBufferSize) {
    const std::size_t end = first.size();
    return stream_write_stored_units(stream, first.data(), &end, 1);
  }
  std::size_t bytes = 0;
  std::size_t room_units = 0;
  char* room = stream_unit_room(stream, bytes, room_units);
  if (first.size() > bytes || room_units == 0) {
    stream_flush(stream);
    room = stream_unit_room(stream, bytes, room_units);
  }
  if (stream_error(stream)) return 0;
  std::vector<std::size_t> ends;
  std::size_t used = 0;
  for (std::size_t j = k; j < units.size() && ends.size() < room_units; ++j) {
    const std::string unit = stored_form(mode, units[j]);
    if (unit.size() > bytes - used) break;
    std::memcpy(room + used, unit.data(), unit.size());
    used += unit.size();
    ends.push_back(used);
  }
  stream_add_units(stream, ends.data(), ends.size());
  return ends.size();
}

// In a child process with SIGXFSZ ignored and the file size limited (limit < 0:
// none), writes units into a new file in mode, one by one through stream_write
// when batch is 0, in place when it is kInPlace (write_in_place), else in
// batches of batch units through stream_write_stored_units, each unit first
// put in its stored form as a text mode keeps it.
UnitsWritten write_units_under_limit(const std::string& dir, OpenMode mode,
                                     const std::vector<std::string>& units, std::size_t batch,
                                     long limit) {
  const std::string name = dir + "/UNITS.DAT";
  const std::string seen_name = dir + "/SEEN";
  const std::string taken_name = dir + "/TAKEN";
  std::remove(name.c_str());
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const int taken_fd = open(taken_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (limit >= 0) {
      const rlimit size_limit{static_cast<rlim_t>(limit), RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &size_limit);
    }
    FileStream stream;
    if (taken_fd < 0 || !stream_open(stream, name, mode)) _exit(100);
    std::size_t taken = 0;
    for (std::size_t k = 0; k < units.size() && taken == k;) {
      if (batch == kInPlace) {
        const std::size_t put = write_in_place(stream, mode, units, k);
        taken += put;
        k += put == 0 ? 1 : put;
        continue;
      }
      if (batch == 0) {
        write_unit(stream, units[k]);
        if (!stream_error(stream)) ++taken;
        ++k;
        continue;
      }
      std::string data;
      std::vector<std::size_t> ends;
      for (std::size_t j = k; j < units.size() && j < k + batch; ++j) {
        data += stored_form(mode, units[j]);
        ends.push_back(data.size());
      }
      taken += stream_write_stored_units(stream, data.data(), ends.data(), ends.size());
      // The stream keeps nothing of data past the call.
      std::fill(data.begin(), data.end(), '!');
      k += ends.size();
    }
    // What the file holds once the last units were handed to it, before the
    // close gives it back after a failure; the copy is not limited.
    stream_flush(stream);
    const rlimit no_limit{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &no_limit);
    write_file(seen_name, read_file(name));
    const bool closed = stream_close(stream);
    const std::string text =
        std::to_string(taken) + " " + std::to_string(stream_units_stored(stream));
    if (write(taken_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(101);
    _exit(closed ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  UnitsWritten written;
  written.file = read_file(seen_name);
  const std::string taken = read_file(taken_name);
  written.taken = taken.empty() ? SIZE_MAX : std::stoul(taken);
  written.stored = taken.empty() ? SIZE_MAX : std::stoul(taken.substr(taken.find(' ') + 1));
  written.closed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return written;
}

// Units for the batches, with the file size limits that cut them at telling
// places.
struct UnitBatchCase {
  const char* what;
  std::vector<std::string> units;
  std::vector<long> limits;
  bool every_limit_cuts;  // in both modes, each limit but -1 is met before the end
};

std::vector<UnitBatchCase> unit_batch_cases() {
  std::vector<UnitBatchCase> cases;
  {
    // Records, with a run of tiny units that fills the table of waiting units,
    // an empty unit and one larger than the buffer among them. The units come
    // to about 4.7 MB; the last limit is met by the final flush.
    UnitBatchCase records{"records and lines", {}, {}, true};
    for (int k = 0; k < 3000; ++k) {
      records.units.push_back(std::string(768, static_cast<char>('a' + k % 26)));
    }
    for (int k = 0; k < 40000; ++k) records.units.push_back("t\n");
    records.units.push_back("");
    records.units.push_back(std::string(kStreamBufferSize + 5, 'H'));
    for (int k = 0; k < 2000; ++k) records.units.push_back(std::string(500 + k % 300, 'x') + "\n");
    records.limits = {-1, 100'000, 1'500'000, 2'350'000, 2'400'000, 4'000'000, 4'720'000};
    cases.push_back(std::move(records));
  }
  {
    // Lines whose every byte or every other byte is LF, among ordinary ones: in
    // a text mode their stored form is nearly twice as long, one of them longer
    // than the buffer although the unit itself is not. The units come to about
    // 2.0 MB as they are, 3.4 MB with CR LF.
    UnitBatchCase line_feeds{"lines of line feeds", {}, {}, false};
    for (int k = 0; k < 1500; ++k)
      line_feeds.units.push_back(std::string(250 + k % 40, 'q') + "\n");
    for (int k = 0; k < 1500; ++k) line_feeds.units.push_back(std::string(1 + k % 700, '\n'));
    line_feeds.units.push_back("");
    for (int k = 0; k < 30000; ++k) line_feeds.units.push_back("\n");
    line_feeds.units.push_back(std::string(kStreamBufferSize / 2 + 3, '\n'));
    for (int k = 0; k < 2000; ++k) line_feeds.units.push_back(repeated("a\n", 1 + k % 300));
    line_feeds.limits = {-1, 200'000, 900'000, 1'400'000, 2'000'000, 2'600'000, 3'300'000};
    cases.push_back(std::move(line_feeds));
  }
  return cases;
}

// One case of units in one mode, a test of its own: each writes a few
// megabytes through many child processes. The cases are made only when run:
// megabytes made and freed in the process before another test would leave
// free memory that a test of a memory limit then finds.
struct UnitBatchRun {
  std::size_t unit_case;
  OpenMode mode;
};

void PrintTo(const UnitBatchRun& run, std::ostream* out) {
  *out << "case " << run.unit_case << ", " << mode_name(run.mode);
}

class UnitsWrittenTogether : public testing::TestWithParam<UnitBatchRun> {};

TEST_P(UnitsWrittenTogether, MatchUnitsWrittenOneByOne) {
  TempDir dir;
  const UnitBatchCase c = unit_batch_cases()[GetParam().unit_case];
  const OpenMode mode = GetParam().mode;
  for (long limit : c.limits) {
    const UnitsWritten one_by_one = write_units_under_limit(dir.path(), mode, c.units, 0, limit);
    ASSERT_NE(one_by_one.taken, SIZE_MAX);
    if (c.every_limit_cuts) {
      EXPECT_EQ(one_by_one.taken == c.units.size() && one_by_one.closed, limit < 0);
    }
    for (std::size_t batch :
         {std::size_t{1}, std::size_t{7}, std::size_t{2048}, c.units.size(), kInPlace}) {
      SCOPED_TRACE(testing::Message() << "limit " << limit << ", batches of " << batch);
      const UnitsWritten together =
          write_units_under_limit(dir.path(), mode, c.units, batch, limit);
      EXPECT_EQ(together.taken, one_by_one.taken);
      EXPECT_EQ(together.stored, one_by_one.stored);
      EXPECT_EQ(together.closed, one_by_one.closed);
      EXPECT_TRUE(together.file == one_by_one.file)
          << together.file.size() << " bytes against " << one_by_one.file.size();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FileStreamWrite, UnitsWrittenTogether,
                         testing::Values(UnitBatchRun{0, OpenMode::kWriteBinary},
                                         UnitBatchRun{0, OpenMode::kWriteText},
                                         UnitBatchRun{1, OpenMode::kWriteBinary},
                                         UnitBatchRun{1, OpenMode::kWriteText}));

}  // namespace
}  // namespace ruzuda

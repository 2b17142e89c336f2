#include "platform/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Every line of a file as stream_read_line hands it over, with eof after each.
struct LineRead {
  std::string bytes;
  bool eof;
  bool operator==(const LineRead&) const = default;
};

std::vector<LineRead> read_all_lines(FileStream& stream) {
  std::vector<LineRead> lines;
  for (;;) {
    const char* data = nullptr;
    const std::size_t length = stream_read_line(stream, data, kStreamBufferSize * 4);
    lines.push_back({std::string(data, length), stream_eof(stream)});
    if (stream_eof(stream) || stream_error(stream)) return lines;
  }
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
  const char* line = nullptr;
  EXPECT_EQ(stream_read_line(stream, line, kStreamBufferSize * 4), 0u);
  EXPECT_TRUE(stream_error(stream));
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
// by records, by lines and at a place found by stream_position.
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
    std::string lines;
    for (;;) {
      const char* line = nullptr;
      const std::size_t length = stream_read_line(stream, line, kStreamBufferSize * 2);
      if (length == 0) break;
      lines.append(line, length);
    }
    EXPECT_TRUE(lines == bytes);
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

TEST(FileStreamRead, LinesKeepTheirEndsAndTheLastFragment) {
  using namespace std::string_literals;
  const struct {
    std::string file;
    std::vector<LineRead> lines;
  } cases[] = {
      {"A\r\nB\r\n", {{"A\r\n", false}, {"B\r\n", false}, {"", true}}},
      {"A\r\nB", {{"A\r\n", false}, {"B", true}}},
      {"A\r\n\x1a", {{"A\r\n", false}, {"\x1a", true}}},
      {"", {{"", true}}},
      {"\n\n", {{"\n", false}, {"\n", false}, {"", true}}},
      {"A\0B\r\n"s, {{"A\0B\r\n"s, false}, {"", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.file));
    TempDir dir;
    write_file(dir.file("Q.DAT"), c.file);
    FileStream stream;
    ASSERT_TRUE(stream_open(stream, dir.file("Q.DAT"), OpenMode::kReadBinary));
    EXPECT_EQ(read_all_lines(stream), c.lines);
    EXPECT_FALSE(stream_error(stream));
    stream_close(stream);
  }
}

TEST(FileStreamRead, LinesAcrossBufferRefillsComeWhole) {
  // Lines of many lengths, so that several straddle a refill, then one line of
  // 3 MiB, then a long last fragment that spans a refill too.
  std::vector<std::string> lines;
  std::size_t total = 0;
  for (std::size_t i = 0; total < kStreamBufferSize * 2 + 5000; ++i) {
    std::string line(1 + (i * 131) % 1500, static_cast<char>('a' + i % 26));
    line += "\r\n";
    total += line.size();
    lines.push_back(line);
  }
  lines.push_back(std::string(3 * kStreamBufferSize, 'L') + "\n");
  lines.push_back("short\n");
  lines.push_back(std::string(kStreamBufferSize + 10, 'F'));
  std::string file;
  for (const std::string& line : lines) file += line;

  TempDir dir;
  write_file(dir.file("Q.DAT"), file);
  FileStream stream;
  ASSERT_TRUE(stream_open(stream, dir.file("Q.DAT"), OpenMode::kReadBinary));
  const std::vector<LineRead> got = read_all_lines(stream);
  ASSERT_EQ(got.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(got[i].bytes == lines[i]) << "line " << i << " of " << lines[i].size() << " bytes";
    ASSERT_EQ(got[i].eof, i + 1 == lines.size()) << "line " << i;
  }
  EXPECT_FALSE(stream_error(stream));
  stream_close(stream);
}

// A line of up to the limit comes whole, also across buffer refills and at the
// end of the file; a longer one is refused, the lines before it still come.
TEST(FileStreamRead, LinesBeyondTheLimitAreRefused) {
  constexpr std::size_t kBig = kStreamBufferSize + 300;  // spans a refill
  const struct {
    const char* label;
    std::size_t limit;
    std::string file;
    std::size_t lines_taken;  // whole lines before the refusal, or all of them
    bool refused;
  } cases[] = {
      {"exactly the limit", 8, "1234567\nab\n", 2, false},
      {"one beyond", 8, "ab\n12345678\ncd\n", 1, true},
      {"last line without LF at the limit", 4, "ab\n1234", 2, false},
      {"last line without LF beyond", 4, "ab\n12345", 1, true},
      {"across a refill at the limit", kBig, "ab\n" + std::string(kBig - 1, 'x') + "\n", 2, false},
      {"across a refill beyond", kBig - 1, "ab\n" + std::string(kBig - 1, 'x') + "\n", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir.file("Q.DAT"), c.file);
    FileStream stream;
    ASSERT_TRUE(stream_open(stream, dir.file("Q.DAT"), OpenMode::kReadBinary));
    std::string taken;
    std::size_t lines = 0;
    for (;;) {
      const char* data = nullptr;
      const std::size_t length = stream_read_line(stream, data, c.limit);
      if (length == 0) break;
      taken.append(data, length);
      ++lines;
    }
    EXPECT_EQ(lines, c.lines_taken);
    EXPECT_EQ(stream_line_too_long(stream), c.refused);
    EXPECT_FALSE(stream_error(stream));
    if (!c.refused) {
      EXPECT_TRUE(taken == c.file);
    }
    EXPECT_TRUE(stream_close(stream));
  }
}

// A line read earlier, held again: the stream shows it as its last line, in
// room of its own, and forgets a line too long read after it.
TEST(FileStreamRead, AHeldLineIsTheLastLineAgain) {
  constexpr std::size_t kLimit = 64;
  TempDir dir;
  write_file(dir.file("Q.DAT"), "ab\n" + std::string(kLimit + 1, 'x') + "\n");
  FileStream stream;
  ASSERT_TRUE(stream_open(stream, dir.file("Q.DAT"), OpenMode::kReadBinary));
  ASSERT_TRUE(stream_reserve_line(stream, kLimit));
  const char* data = nullptr;
  ASSERT_EQ(stream_read_line(stream, data, kLimit), 3u);
  EXPECT_EQ(stream_read_line(stream, data, kLimit), 0u);
  ASSERT_TRUE(stream_line_too_long(stream));

  std::string refused = "bad line\r\n";
  const char* held = stream_hold_line(stream, refused.data(), refused.size());
  ASSERT_NE(held, nullptr);
  refused.assign(refused.size(), '?');  // the place it was held before is gone
  EXPECT_EQ(std::string(held, 10), "bad line\r\n");
  EXPECT_FALSE(stream_line_too_long(stream));
  EXPECT_FALSE(stream_error(stream));

  // More than the room takes: nothing changes.
  const std::string wide(kLimit + 1, 'w');
  EXPECT_EQ(stream_hold_line(stream, wide.data(), wide.size()), nullptr);
  EXPECT_EQ(std::string(held, 10), "bad line\r\n");
  stream_close(stream);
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
// no output is emptied, no final 0x1A removed; a line that spans a refill
// without its room had fails as a read with the same reason.
TEST(FileStreamOpen, WithoutMemoryNothingIsChanged) {
  if (test::kSanitizerReservesAddressSpace)
    GTEST_SKIP() << "the sanitizer reserves more than the limit";
  const struct {
    const char* title;
    OpenMode mode;
    std::string before;
    bool read_a_long_line;  // opened with memory, then a line spanning a refill read without
  } cases[] = {
      {"append text onto a final mark", OpenMode::kAppendText, "OLD\r\n\x1a", false},
      {"write text", OpenMode::kWriteText, "OLD\r\n", false},
      {"write binary", OpenMode::kWriteBinary, "OLD", false},
      {"append binary", OpenMode::kAppendBinary, "OLD", false},
      {"read binary", OpenMode::kReadBinary, "OLD\n", false},
      {"a line across a refill", OpenMode::kReadBinary,
       std::string(kStreamBufferSize + 9, 'x') + "\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    TempDir dir;
    const std::string name = dir.file("F.DAT");
    write_file(name, c.before);
    const pid_t pid = fork();
    if (pid == 0) {
      FileStream stream;
      if (c.read_a_long_line && !stream_open(stream, name, c.mode)) _exit(92);
      limit_to_current_use();
      if (c.read_a_long_line) {
        const char* data = nullptr;
        const std::size_t length = stream_read_line(stream, data, 2 * kStreamBufferSize);
        _exit(length == 0 && stream_error(stream) && stream_failure(stream) == kNoMemoryFailure
                  ? 0
                  : 1);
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

TEST(FileStreamRead, FifoIsReadUntilTheWriterCloses) {
  TempDir dir;
  const std::string name = dir.file("PIPE");
  ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
  // The writer hands over pieces that split a line and a record, with pauses,
  // so that each read() sees only part of the data.
  std::thread writer([&] {
    const int fd = open(name.c_str(), O_WRONLY);
    for (const char* piece : {"AB", "C\r\nDE", "F\r\n", "GH"}) {
      if (write(fd, piece, strlen(piece)) < 0) break;
      usleep(20000);
    }
    close(fd);
  });
  FileStream stream;
  const bool opened = stream_open(stream, name, OpenMode::kReadBinary);
  std::vector<LineRead> got;
  if (opened) got = read_all_lines(stream);
  writer.join();
  ASSERT_TRUE(opened);
  const std::vector<LineRead> expected = {{"ABC\r\n", false}, {"DEF\r\n", false}, {"GH", true}};
  EXPECT_EQ(got, expected);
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

// The names in a directory.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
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

// In a child process with SIGXFSZ ignored and the file size limited (limit < 0:
// none), writes units into a new file in mode, one by one through stream_write
// when batch is 0, else in batches of batch units through
// stream_write_stored_units, each unit first put in its stored form as a text
// mode keeps it.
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
      if (batch == 0) {
        write_unit(stream, units[k]);
        if (!stream_error(stream)) ++taken;
        ++k;
        continue;
      }
      std::string data;
      std::vector<std::size_t> ends;
      for (std::size_t j = k; j < units.size() && j < k + batch; ++j) {
        if (stream_stores_crlf(stream)) {
          const std::size_t start = data.size();
          data.resize(start + 2 * units[j].size());
          data.resize(start +
                      copy_with_crlf(units[j].data(), units[j].size(), data.data() + start));
        } else {
          data += units[j];
        }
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

TEST(FileStreamWrite, UnitsWrittenTogetherMatchUnitsWrittenOneByOne) {
  TempDir dir;
  for (const UnitBatchCase& c : unit_batch_cases()) {
    for (OpenMode mode : {OpenMode::kWriteBinary, OpenMode::kWriteText}) {
      for (long limit : c.limits) {
        const UnitsWritten one_by_one =
            write_units_under_limit(dir.path(), mode, c.units, 0, limit);
        ASSERT_NE(one_by_one.taken, SIZE_MAX);
        if (c.every_limit_cuts) {
          EXPECT_EQ(one_by_one.taken == c.units.size() && one_by_one.closed, limit < 0);
        }
        for (std::size_t batch :
             {std::size_t{1}, std::size_t{7}, std::size_t{2048}, c.units.size()}) {
          SCOPED_TRACE(testing::Message() << c.what << ", " << mode_name(mode) << ", limit "
                                          << limit << ", batches of " << batch);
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
  }
}

}  // namespace
}  // namespace ruzuda

// The Windows side of the file streams: names in UTF-8 opened through the wide
// calls, the same file under another name refused, bytes stored exactly as
// written, 64-bit lengths, handles kept from programs started later.
#include "platform/file_stream.h"

#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <string>
#include <string_view>

#include "support/test_support.h"

namespace ruzuda {
namespace {

using test::patterned_bytes;
using test::read_file;
using test::TempDir;
using test::write_file;

// Gives the UTF-16 form that the wide calls of Windows take. A UTF-8 name never needs more UTF-16
// units than it has bytes, so a buffer of that size is enough and is cut to the length returned:
// 名簿.DAT goes from 10 bytes to 6 units. The length is passed in, so no terminating zero is
// counted.
std::wstring wide(std::string_view utf8) {
  std::wstring result(utf8.size(), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         result.data(), static_cast<int>(result.size()));
  result.resize(static_cast<std::size_t>(length));
  return result;
}

void write_unit(FileStream& stream, std::string_view unit) {
  stream_write(stream, unit.data(), unit.size());
}

// The input is still open when the output is asked for, and passing it to stream_open is what lets
// the two be compared. Opening for writing empties a file, so the bytes are read back to show that
// the refusal came first.
TEST(WindowsFileStream, TheSameFileUnderAnyNameIsRefusedBeforeItChanges) {
  TempDir dir;
  const std::string bytes = "OLD\r\n\x1a";
  write_file(dir.file("DATA.DAT"), bytes);
  ASSERT_TRUE(CreateHardLinkW(wide(dir.file("LINK.DAT")).c_str(),
                              wide(dir.file("DATA.DAT")).c_str(), nullptr));
  // Holds the same bytes as the input, so a refusal based on equal contents instead of the same
  // file would show here.
  write_file(dir.file("OTHER.DAT"), bytes);
  struct Case {
    const char* name;
    bool refused;
  };
  const Case cases[] = {
      {"DATA.DAT", true},   // the same name
      {"data.dat", true},   // Windows names ignore case
      {"DATA.DAT.", true},  // and a trailing period
      {"LINK.DAT", true},   // a hard link
      {"OTHER.DAT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileStream input;
    ASSERT_TRUE(stream_open(input, dir.file("DATA.DAT"), OpenMode::kReadBinary));
    FileStream output;
    EXPECT_EQ(stream_open(output, dir.file(c.name), OpenMode::kWriteText, &input), !c.refused);
    stream_close(output);
    stream_close(input);
    EXPECT_EQ(read_file(dir.file("DATA.DAT")), bytes);
  }
}

TEST(WindowsFileStream, StoresAndReadsEveryByteAsWritten) {
  TempDir dir;
  // The length is given because the literal holds a zero byte, at which the string would otherwise
  // end.
  const std::string binary("\n\r\x1a\0\xff", 5);
  struct Case {
    OpenMode mode;
    std::string stored;
  };
  // Text mode puts a carriage return before each newline and leaves the other bytes alone, so each
  // unit of 5 bytes is stored as 6 and the file holds 12; binary mode stores 10.
  const Case cases[] = {
      {OpenMode::kWriteBinary, binary + binary},
      {OpenMode::kWriteText,
       std::string("\r\n\r\x1a\0\xff", 6) + std::string("\r\n\r\x1a\0\xff", 6)},
  };
  for (const Case& c : cases) {
    FileStream output;
    ASSERT_TRUE(stream_open(output, dir.file("OUT.DAT"), c.mode));
    write_unit(output, binary);
    write_unit(output, binary);
    ASSERT_TRUE(stream_close(output));
    EXPECT_EQ(read_file(dir.file("OUT.DAT")), c.stored);

    FileStream input;
    ASSERT_TRUE(stream_open(input, dir.file("OUT.DAT"), OpenMode::kReadBinary));
    // Asks for one byte more than is stored, so the read comes up short and meets the end, which
    // stream_eof then reports.
    std::string back(c.stored.size() + 1, '\0');
    EXPECT_EQ(stream_read(input, back.data(), back.size()), c.stored.size());
    back.resize(c.stored.size());
    EXPECT_EQ(back, c.stored);
    EXPECT_TRUE(stream_eof(input));
    stream_close(input);
  }
}

// Reads at a place go through ReadFile at an offset, which moves the handle's
// place as well: the stream must read on from where it is told to resume.
TEST(WindowsFileStream, ReadsAtAPlaceStopAtTheEndAndTheStreamResumesWhereTold) {
  TempDir dir;
  const std::string bytes = patterned_bytes(5000);
  write_file(dir.file("V.DAT"), bytes);
  FileStream stream;
  ASSERT_TRUE(stream_open(stream, dir.file("V.DAT"), OpenMode::kReadBinary));
  char head[100];
  ASSERT_EQ(stream_read(stream, head, sizeof head), sizeof head);
  EXPECT_EQ(stream_position(stream), 100);

  std::string piece(1000, '\0');
  int failure = 0;
  // Only 500 of the 1000 bytes asked for lie between 4500 and the end at 5000. A place past the
  // end gives 0 bytes and no failure.
  EXPECT_EQ(stream_read_at(stream, 4500, piece.data(), piece.size(), failure), 500u);
  EXPECT_EQ(piece.substr(0, 500), bytes.substr(4500));
  EXPECT_EQ(stream_read_at(stream, 6000, piece.data(), piece.size(), failure), 0u);
  EXPECT_EQ(failure, 0);
  // Meeting the end in a read at a place leaves the stream's own end and error state unset.
  EXPECT_FALSE(stream_eof(stream) || stream_error(stream));

  stream_resume_at(stream, 2000, false, 0);
  EXPECT_EQ(stream_position(stream), 2000);
  EXPECT_EQ(stream_read(stream, piece.data(), piece.size()), 1000u);
  EXPECT_EQ(piece, bytes.substr(2000, 1000));
  // The third argument sets the end state directly: stream_eof is true before another read is
  // tried.
  stream_resume_at(stream, 5000, true, 0);
  EXPECT_TRUE(stream_eof(stream));
  EXPECT_EQ(stream_read(stream, piece.data(), piece.size()), 0u);
  stream_close(stream);
}

TEST(WindowsFileStream, AppendingKeepsTheOldBytesAndDropsTheFinalMark) {
  TempDir dir;
  write_file(dir.file("OUT.DAT"), "OLD\r\n\x1a");
  FileStream output;
  ASSERT_TRUE(stream_open(output, dir.file("OUT.DAT"), OpenMode::kAppendText));
  // The final 0x1A is gone as soon as the file is open, leaving 5 of its 6 bytes. Left in place,
  // it would stand before the new text, and readers that take it for the end would miss that text.
  EXPECT_EQ(stream_length(output), 5);
  write_unit(output, "NEW\n");
  ASSERT_TRUE(stream_close(output));
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), "OLD\r\nNEW\r\n");
}

TEST(WindowsFileStream, LengthsBeyondFourGibibytes) {
  TempDir dir;
  // Cut to 32 bits, this length would come out as 1 GiB + 7, so a narrowed value cannot pass.
  constexpr std::int64_t kLength = (std::int64_t{5} << 30) + 7;
  const HANDLE file = CreateFileW(wide(dir.file("BIG.DAT")).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  // A sparse file takes up almost no disk space for its 5 GiB. The result goes unchecked because
  // the length is the same without it.
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = kLength;
  // SetEndOfFile puts the end at the handle's current place, so the place must be moved first.
  ASSERT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
  // The handle was opened with no sharing, so stream_open could not open the file before this.
  CloseHandle(file);

  FileStream input;
  ASSERT_TRUE(stream_open(input, dir.file("BIG.DAT"), OpenMode::kReadBinary));
  EXPECT_EQ(stream_length(input), kLength);
  stream_close(input);
}

TEST(WindowsFileStream, HandlesAreNotInheritedByProgramsStartedLater) {
  TempDir dir;
  for (const OpenMode mode : {OpenMode::kWriteBinary, OpenMode::kAppendText}) {
    FileStream stream;
    ASSERT_TRUE(stream_open(stream, dir.file("OUT.DAT"), mode));
    DWORD flags = 0;
    // _get_osfhandle only lends the handle; the descriptor still owns it, and stream_close closes
    // both.
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(stream.fd)), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
    stream_close(stream);
  }
}

// 名簿.DAT in UTF-8 and in code page 932.
const std::string kListUtf8 = "\xe5\x90\x8d\xe7\xb0\xbf.DAT";
// 0x96 can only continue a character in UTF-8, never begin one, so these bytes are not valid
// UTF-8.
const std::string kListSjis = "\x96\xbc\x95\xeb.DAT";

TEST(WindowsFileNames, UnicodeNamesOpenThroughTheWideCalls) {
  TempDir dir;
  FileStream output;
  ASSERT_TRUE(stream_open(output, dir.file(kListUtf8), OpenMode::kWriteBinary));
  write_unit(output, "X");
  ASSERT_TRUE(stream_close(output));
  // Asks Windows for the file by its UTF-16 name, which would fail had the UTF-8 bytes been taken
  // as a name in the system's code page.
  EXPECT_NE(GetFileAttributesW(wide(dir.file(kListUtf8)).c_str()), INVALID_FILE_ATTRIBUTES);
  // Bytes that are no UTF-8 name no file.
  EXPECT_FALSE(stream_open(output, dir.file(kListSjis), OpenMode::kWriteBinary));
}

TEST(WindowsFileNames, ShiftJisNamesFromDataFilesAreDecoded) {
  EXPECT_EQ(file_name_from_shift_jis(kListSjis), kListUtf8);
  EXPECT_EQ(file_name_from_shift_jis("PLAIN.DAT"), "PLAIN.DAT");
  // A lead byte without its trail byte is no name in code page 932: it stays
  // as it was, and opening it fails.
  EXPECT_EQ(file_name_from_shift_jis("\x96"), "\x96");
}

// Both slashes separate directories; no byte of a UTF-8 character is one.
TEST(WindowsFileNames, TheLastPartBeginsAfterEitherSlash) {
  // The result is an index into the name: 0 without a slash, and the full length after a trailing
  // one, where the last part is empty. The three-byte character 表 puts its backslash at 3 and the
  // last part at 4; in code page 932 its second byte is itself a backslash.
  const struct {
    std::string_view name;
    std::size_t last_part;
  } cases[] = {
      {"x", 0}, {"..\\x", 3}, {"./sub\\x", 6}, {"a\\b/c", 4}, {"\xe8\xa1\xa8\\x", 4}, {"sub\\", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_last_part(c.name), c.last_part) << c.name;
}

// Windows opens these devices for a name in any folder, with any extension,
// in any case; NUL stays what it is, and a name that only begins like one is
// a file. A name that ends in either slash names a folder.
TEST(WindowsFileNames, DeviceAndFolderNamesAreRefusedBeforeAnyOpen) {
  const struct {
    std::string_view name;
    int failure;  // 0: not refused
  } cases[] = {
      {"CON", kDeviceNameFailure},
      {"con.DAT", kDeviceNameFailure},
      {"sub\\Aux.txt", kDeviceNameFailure},
      {"..\\prn", kDeviceNameFailure},
      {"C:COM1", kDeviceNameFailure},
      {"com9.tar.gz", kDeviceNameFailure},
      {"LPT1 .DAT", kDeviceNameFailure},
      {"CON:", kDeviceNameFailure},
      {"CONOUT$", kDeviceNameFailure},
      {"COM\xc2\xb9", kDeviceNameFailure},  // COM and a superscript one
      {"sub\\", kFolderNameFailure},
      {"sub/", kFolderNameFailure},
      {"NUL", 0},
      {"nul.DAT", 0},
      {"CONSOLE.DAT", 0},
      {"COM10", 0},
      {"COM0", 0},
      {"LPT", 0},
      {"auxiliary", 0},
      {"CON\\x", 0},
  };
  for (const auto& c : cases) {
    FileStream stream;
    EXPECT_EQ(stream_refuse_name(stream, std::string(c.name)), c.failure != 0) << c.name;
    EXPECT_EQ(stream_failure(stream), c.failure) << c.name;
  }
}

}  // namespace
}  // namespace ruzuda

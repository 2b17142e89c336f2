// The Windows side of the file system calls: which standard handle a main
// file is, the reason of a failure kept by the thread that met it, and writes
// of an append mode at the end of the file wherever its place was.
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <thread>

#include "platform/win/internal.h"
#include "support/test_support.h"

namespace ruzuda {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// Sizes the buffer by the UTF-8 byte count, which is enough because a character takes no more
// UTF-16 units than bytes: the three bytes e5 90 8d become one unit. A single call therefore
// suffices, and the string is then cut to the length returned.
std::wstring wide(std::string_view utf8) {
  std::wstring result(utf8.size(), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         result.data(), static_cast<int>(result.size()));
  result.resize(static_cast<std::size_t>(length));
  return result;
}

// A file opened as a parent opens what it hands on as a standard handle.
HANDLE open_shared(const std::string& name) {
  // Sharing both reading and writing lets the file be opened again while this handle is held.
  // OPEN_EXISTING makes a missing name fail rather than create an empty file.
  return CreateFileW(wide(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST(WindowsStandardStream, AMainFileIsToldByTheIdentityOfTheStandardHandles) {
  TempDir dir;
  write_file(dir.file("DATA.DAT"), "DATA");
  write_file(dir.file("OTHER.DAT"), "OTHER");
  // The link is a second name for one file, so comparing names could not match it to DATA.DAT;
  // only the file's identity can.
  ASSERT_TRUE(CreateHardLinkW(wide(dir.file("LINK.DAT")).c_str(),
                              wide(dir.file("DATA.DAT")).c_str(), nullptr));
  const HANDLE data = open_shared(dir.file("DATA.DAT"));
  ASSERT_NE(data, INVALID_HANDLE_VALUE);
  const HANDLE nul =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  struct Case {
    const char* label;
    DWORD which;
    HANDLE handle;
    std::string name;
    StandardStream expected;
  };
  const Case cases[] = {
      {"output, the same name", STD_OUTPUT_HANDLE, data, dir.file("DATA.DAT"),
       StandardStream::kOutput},
      {"output, another case", STD_OUTPUT_HANDLE, data, dir.file("data.dat"),
       StandardStream::kOutput},
      {"output, a hard link", STD_OUTPUT_HANDLE, data, dir.file("LINK.DAT"),
       StandardStream::kOutput},
      {"output, another file", STD_OUTPUT_HANDLE, data, dir.file("OTHER.DAT"),
       StandardStream::kNone},
      {"output, a missing file", STD_OUTPUT_HANDLE, data, dir.file("MISSING.DAT"),
       StandardStream::kNone},
      {"input, the same name", STD_INPUT_HANDLE, data, dir.file("DATA.DAT"),
       StandardStream::kInput},
      {"input, another file", STD_INPUT_HANDLE, data, dir.file("OTHER.DAT"), StandardStream::kNone},
      // A device serves as console and as a main file at once without harm.
      {"output, the NUL device", STD_OUTPUT_HANDLE, nul, "NUL", StandardStream::kNone},
      {"input, the NUL device", STD_INPUT_HANDLE, nul, "NUL.DAT", StandardStream::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The standard handles belong to the whole process, so the one replaced here is saved and put
    // back for the later cases and tests.
    const HANDLE saved = GetStdHandle(c.which);
    ASSERT_TRUE(SetStdHandle(c.which, c.handle));
    const StandardStream found = standard_stream_of(c.name);
    // Restored before the result is checked, and before the handles are closed below, so that no
    // standard handle is left naming a closed one.
    SetStdHandle(c.which, saved);
    EXPECT_EQ(found, c.expected);
  }
  CloseHandle(nul);
  CloseHandle(data);
}

TEST(WindowsFileSystem, EachThreadKeepsTheReasonOfItsOwnFailure) {
  TempDir dir;
  bool created = false;
  // The folder NO is missing here, while the other thread misses only a file in a folder that
  // exists. The two failures have different codes, so a mix-up between threads would show.
  EXPECT_LT(file_system::open_file(dir.file("NO/SUCH.DAT"), OpenMode::kReadBinary, created), 0);
  const int mine = file_system::last_error();
  int theirs = 0;
  std::thread other([&] {
    bool made = false;
    EXPECT_LT(file_system::open_file(dir.file("MISSING.DAT"), OpenMode::kReadBinary, made), 0);
    theirs = file_system::last_error();
  });
  // The join makes it sound to read what the thread wrote to theirs.
  other.join();
  EXPECT_EQ(mine, system_failure(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(theirs, system_failure(ERROR_FILE_NOT_FOUND));
  // Asked again after the other thread has failed: a reason shared by the threads would now be
  // that thread's file-not-found.
  EXPECT_EQ(file_system::last_error(), mine);
}

TEST(WindowsFileSystem, AppendWritesGoToTheEndWhereverThePlaceWas) {
  TempDir dir;
  // Starts as true, so the first pass also shows that opening an existing file sets it to false.
  bool created = true;
  for (const OpenMode mode : {OpenMode::kAppendBinary, OpenMode::kAppendText}) {
    write_file(dir.file("OUT.DAT"), "OLD");
    const int fd = file_system::open_file(dir.file("OUT.DAT"), mode, created);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(created);
    // Moves the place to the start, where a plain write would turn OLD into NEW instead of giving
    // OLDNEW.
    ASSERT_TRUE(file_system::set_file_position(fd, 0));
    EXPECT_EQ(file_system::write_some(fd, "NEW", 3), 3);
    EXPECT_TRUE(file_system::close_file(fd));
    EXPECT_EQ(read_file(dir.file("OUT.DAT")), "OLDNEW");
  }
  // The binary write mode writes at its place, as ever.
  const int fd = file_system::open_file(dir.file("OUT.DAT"), OpenMode::kWriteBinary, created);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(created);
  // The file still holds OLDNEW from the last pass. Writing one byte at place 0 replaces only the
  // O, which also shows that this open did not empty the file.
  EXPECT_EQ(file_system::write_some(fd, "X", 1), 1);
  EXPECT_TRUE(file_system::close_file(fd));
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), "XLDNEW");
}

}  // namespace
}  // namespace ruzuda

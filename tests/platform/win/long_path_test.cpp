// Names longer than MAX_PATH: the "\\?\" form of their full path, which
// Windows 10 and 11 open without the LongPathsEnabled policy. Wine opens long
// names in either form, so the form itself is checked here, and that a file
// opened through it is the one its name means.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file_stream.h"
#include "platform/win/internal.h"
#include "support/test_support.h"

namespace ruzuda {
namespace {

using test::read_file;
using test::TempDir;

// A path of exactly length characters: prefix, then x up to the length.
std::wstring path_of_length(std::wstring prefix, std::size_t length) {
  prefix.resize(length, L'x');
  return prefix;
}

TEST(ExtendedPathForm, OnlyPathsBeyondMaxPathChange) {
  const std::wstring longest_plain = path_of_length(L"C:\\data\\", kLongestPlainPath);
  const std::wstring drive = path_of_length(L"C:\\data\\", kLongestPlainPath + 1);
  const std::wstring network = path_of_length(L"\\\\server\\share\\", 300);
  const std::wstring extended = L"\\\\?\\" + drive;
  const std::wstring device = path_of_length(L"\\\\.\\pipe\\", 300);
  struct Case {
    const char* label;
    std::wstring full_path;
    std::wstring form;
  };
  const Case cases[] = {
      {"a short path", L"C:\\data\\VELM01.DAT", L"C:\\data\\VELM01.DAT"},
      {"the longest plain path", longest_plain, longest_plain},
      {"one character more", drive, L"\\\\?\\" + drive},
      {"a network path", network, L"\\\\?\\UNC\\" + network.substr(2)},
      {"already extended", extended, extended},
      {"a device path", device, device},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(extended_path_form(c.full_path), c.form);
  }
}

TEST(SystemPath, AShortNameStaysAsGivenALongOneBecomesItsExtendedFullPath) {
  std::wstring path;
  ASSERT_TRUE(system_path(L"DATA.DAT.", path));
  EXPECT_EQ(path, L"DATA.DAT.");
  // A relative name counts with the current directory; forward slashes, "."
  // and ".." are resolved, since the extended form takes none of them.
  const std::wstring long_part(200, L'd');
  ASSERT_TRUE(system_path(L"C:/" + long_part + L"/./sub/../" + long_part + L"/F.DAT", path));
  EXPECT_EQ(path, L"\\\\?\\C:\\" + long_part + L"\\" + long_part + L"\\F.DAT");
}

TEST(SystemPath, AFileUnderALongNameOpensAndIsTheOneNamed) {
  TempDir dir;
  std::string name = dir.path();
  // Folders of 100 characters until the name is well beyond MAX_PATH.
  while (name.size() < 2 * kLongestPlainPath) {
    name += "/" + std::string(100, 'f');
    ASSERT_TRUE(std::filesystem::create_directory(name)) << name;
  }
  name += "/VELM01.DAT";
  FileStream output;
  ASSERT_TRUE(stream_open(output, name, OpenMode::kWriteBinary));
  stream_write(output, "RECORD", 6);
  ASSERT_TRUE(stream_close(output));
  EXPECT_EQ(read_file(name), "RECORD");
  FileStream input;
  ASSERT_TRUE(stream_open(input, name, OpenMode::kReadBinary));
  EXPECT_EQ(stream_length(input), 6);
  stream_close(input);
}

}  // namespace
}  // namespace ruzuda

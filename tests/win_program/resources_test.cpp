// What Windows reads from ruzuda.exe itself: the version and the copyright
// that its properties show, and the manifest that the loader applies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace ruzuda {
namespace {

using testing::HasSubstr;
using testing::Not;

// UTF-16 never takes more units than UTF-8 takes bytes, so the first size is always enough. The
// length is passed explicitly, so no NUL is counted in the result.
std::wstring wide(std::string_view utf8) {
  std::wstring result(utf8.size(), L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         result.data(), static_cast<int>(result.size()));
  result.resize(static_cast<std::size_t>(length));
  return result;
}

// One UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair four for its two units,
// so three per unit suffice.
std::string narrow(std::wstring_view text) {
  std::string result(text.size() * 3, '\0');
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                          static_cast<int>(result.size()), nullptr, nullptr);
  result.resize(static_cast<std::size_t>(length));
  return result;
}

// The four numbers of a version "1.0" or "1.2.3", the missing ones 0.
std::vector<WORD> version_numbers(std::string_view version) {
  std::vector<WORD> numbers(4, 0);
  std::size_t part = 0;
  for (char c : version) {
    // A fifth part makes at() throw, which fails the test instead of writing past the vector.
    if (c == '.') {
      ++part;
    } else {
      // Builds the number digit by digit: "23" gives 2, then 2 * 10 + 3. The version must hold
      // only digits and periods, since any other character would be reckoned in as a digit.
      numbers.at(part) = static_cast<WORD>(numbers.at(part) * 10 + (c - '0'));
    }
  }
  return numbers;
}

class ProgramResources : public testing::Test {
 protected:
  // Widened once for the W functions that both tests call; RUZUDA_EXE is taken as UTF-8.
  const std::wstring program_ = wide(RUZUDA_EXE);
};

TEST_F(ProgramResources, VersionInformationAsThePropertiesShowIt) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(program_.c_str(), &handle);
  ASSERT_NE(size, 0u) << "no version resource, error " << GetLastError();
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(program_.c_str(), 0, size, info.data()));

  // VerQueryValueW hands out pointers into info rather than copies, so info must stay alive and
  // unchanged while fixed, translation and the texts are in use.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const std::vector<WORD> numbers = version_numbers(RUZUDA_VERSION);
  // Each DWORD packs two of the numbers, the earlier one in the high word: 1.2.3 is 0x00010002 and
  // 0x00030000.
  for (const auto& [most, least] :
       {std::pair{fixed->dwFileVersionMS, fixed->dwFileVersionLS},
        std::pair{fixed->dwProductVersionMS, fixed->dwProductVersionLS}}) {
    EXPECT_EQ(HIWORD(most), numbers[0]);
    EXPECT_EQ(LOWORD(most), numbers[1]);
    EXPECT_EQ(HIWORD(least), numbers[2]);
    EXPECT_EQ(LOWORD(least), numbers[3]);
  }
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  // Only the flag bits that the mask marks as valid count, so the others are masked out before the
  // comparison.
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "neither a debug nor a pre-release";

  // The texts are found under the language and code page that the
  // translation names, as Explorer looks them up.
  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // The length is in bytes here, and one language and code page pair takes 4. A second translation
  // would make it 8 and fail, so translation[0] and [1] are the whole list.
  ASSERT_EQ(length, 2 * sizeof(WORD));
  EXPECT_EQ(translation[0], 0x0409);  // U.S. English
  EXPECT_EQ(translation[1], 1200);    // UTF-16

  const auto value = [&](const wchar_t* name) -> std::string {
    wchar_t* text = nullptr;
    UINT chars = 0;
    // The block name is the pair checked above in hexadecimal: language 0x0409, then code page
    // 1200 = 0x04B0. A change of either must be made here too.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&text), &chars)) {
      // A text that stands in for the value lets the comparison fail with a readable message, and
      // the remaining names are still checked.
      return "(missing)";
    }
    // For a string the length is in characters and includes the NUL. The test for 0 keeps the
    // unsigned subtraction from wrapping round to a huge length.
    return narrow(std::wstring_view(text, chars > 0 ? chars - 1 : 0));  // without the NUL
  };
  EXPECT_EQ(value(L"ProductName"), "ruzuda");
  EXPECT_EQ(value(L"ProductVersion"), RUZUDA_VERSION);
  EXPECT_EQ(value(L"FileVersion"), RUZUDA_VERSION);
  EXPECT_EQ(value(L"OriginalFilename"), "ruzuda.exe");
  EXPECT_EQ(value(L"FileDescription"), "Converter of contact lists between VELM and QUON files");

  // The holders and the license as LICENSE names them.
  const std::string license = test::read_file(RUZUDA_SOURCE_DIR "/LICENSE");
  const std::size_t copyright = license.find("Copyright (c) ");
  ASSERT_NE(copyright, std::string::npos);
  // Takes the rest of the line without its newline. read_file leaves bytes as they are, so a CR
  // before the newline would stay in holders and the match below would fail.
  const std::string holders = license.substr(copyright, license.find('\n', copyright) - copyright);
  EXPECT_THAT(value(L"LegalCopyright"), HasSubstr(holders));
  EXPECT_THAT(value(L"LegalCopyright"), HasSubstr("MIT License"));
}

TEST_F(ProgramResources, ManifestForWindows10And11WithLongPaths) {
  // Loaded as data only: none of the program's code runs and its imports are not resolved, yet its
  // resources can be found.
  HMODULE module = LoadLibraryExW(program_.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  // ID 1 is the manifest that Windows applies when it creates a process from the file; under
  // another ID it would not take effect for the program.
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(resource, nullptr) << "no manifest for the process, error " << GetLastError();
  HGLOBAL loaded = LoadResource(module, resource);
  ASSERT_NE(loaded, nullptr);
  // The resource is not NUL-terminated, so its size must be given. The string is a copy, which has
  // to be made before FreeLibrary unmaps the bytes.
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             SizeofResource(module, resource));
  FreeLibrary(module);

  EXPECT_THAT(manifest, HasSubstr("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"));
  EXPECT_THAT(manifest, HasSubstr("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                                  "WindowsSettings\">true</longPathAware>"));
  // The program runs with the rights of whoever starts it, without an elevation prompt.
  EXPECT_THAT(manifest, HasSubstr("level=\"asInvoker\""));
  // The program converts its console texts and names itself; a code page set
  // for the process would change what the ANSI calls and the C library do.
  EXPECT_THAT(manifest, Not(HasSubstr("activeCodePage")));
  const std::vector<WORD> numbers = version_numbers(RUZUDA_VERSION);
  EXPECT_THAT(manifest, HasSubstr("name=\"ruzuda\" version=\"" + std::to_string(numbers[0]) + "." +
                                  std::to_string(numbers[1]) + "." + std::to_string(numbers[2]) +
                                  "." + std::to_string(numbers[3]) + "\""));
}

}  // namespace
}  // namespace ruzuda

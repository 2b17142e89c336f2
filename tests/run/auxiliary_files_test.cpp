#include "run/auxiliary_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "support/test_support.h"

namespace ruzuda {
namespace {

using namespace std::string_literals;
using test::TempDir;
using test::write_file;

// The tests work with names relative to a fresh directory, as the program does
// in the user's directory; a period in the temporary path would otherwise stop
// the ".DAT" completion.
class InDirectory : public testing::Test {
 protected:
  InDirectory() {
    old_ = getcwd(nullptr, 0);
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
  }
  ~InDirectory() override {
    EXPECT_EQ(chdir(old_), 0);
    free(old_);
  }

 private:
  TempDir dir_;
  char* old_ = nullptr;
};

// A 1022-byte interface block with name at offset 530 and non-zero bytes
// everywhere else, so that only the NUL after the name ends it.
std::string interface_block(const std::string& name_and_rest) {
  std::string block(kInterfaceNameOffset, 'i');
  block += name_and_rest;
  block.resize(kInterfaceBlockSize, 'r');
  return block;
}

// Entry k: letter, a stray byte, the mark text, and 76 bytes that are not
// interpreted but must still be read into the entry.
std::string comment_entry(char letter, const std::string& text, char filler = '-') {
  std::string entry(1, letter);
  entry += '?';
  entry += text;
  entry.resize(kCommentEntrySize, filler);
  return entry;
}

std::string comment_data(const std::string& letters) {
  std::string data;
  for (std::size_t k = 0; k < letters.size(); ++k) {
    data += comment_entry(letters[k], std::string(2, static_cast<char>('0' + k)),
                          static_cast<char>('a' + k));
  }
  return data;
}

std::string table_bytes(const CommentTable& table) {
  return std::string(reinterpret_cast<const char*>(table.data()), sizeof table);
}

// ---------------------------------------------------------------- interface

struct InterfaceCase {
  const char* name;
  std::optional<std::string> file;  // none: no file of that name
  ResultCode code;
  std::optional<std::string> comment_name;  // none: interface_loaded stays false
};

class InterfaceFile : public InDirectory, public testing::WithParamInterface<InterfaceCase> {};

TEST_P(InterfaceFile, LoadsTheCommentDataFileName) {
  const InterfaceCase& c = GetParam();
  if (c.file) write_file("VELM@SYD.DAT", *c.file);
  AuxiliaryFiles aux;
  std::string name = "VELM@SYD.DAT";
  EXPECT_EQ(load_interface_file(aux, name), c.code);
  EXPECT_EQ(aux.interface_loaded, c.comment_name.has_value());
  EXPECT_EQ(aux.interface_comment_name, c.comment_name.value_or(""));
}

const std::string k400Name = std::string(396, 'n') + ".DAT";

INSTANTIATE_TEST_SUITE_P(
    Cases, InterfaceFile,
    testing::Values(
        InterfaceCase{"Missing", std::nullopt, RESULT_INTERFACE_OPEN_ERROR, std::nullopt},
        InterfaceCase{"Empty", "", RESULT_INTERFACE_DATA_ERROR, std::nullopt},
        InterfaceCase{"OneByteShort", interface_block("MARK.DAT\0"s).substr(0, 1021),
                      RESULT_INTERFACE_DATA_ERROR, std::nullopt},
        InterfaceCase{"OneByteLong", interface_block("MARK.DAT\0"s) + "x",
                      RESULT_INTERFACE_DATA_ERROR, std::nullopt},
        InterfaceCase{"ExactSize", interface_block("MARK.DAT\0"s), RESULT_OK, "MARK.DAT"},
        InterfaceCase{"DoubleByteName", interface_block("\x8E\x85.DAT\0"s), RESULT_OK,
                      "\x8E\x85.DAT"},
        InterfaceCase{"EmptyName", interface_block("\0"s), RESULT_OK, ""},
        InterfaceCase{"LongNameTakenWhole", interface_block(k400Name + '\0'), RESULT_OK, k400Name},
        // The NUL in the block's last byte still ends a name.
        InterfaceCase{"NameUpToLastByte", interface_block(std::string(491, 'm') + '\0'), RESULT_OK,
                      std::string(491, 'm')},
        InterfaceCase{"NoNulAfterOffset530", interface_block(std::string(492, 'm')),
                      RESULT_INTERFACE_DATA_ERROR, std::nullopt},
        // A NUL before offset 530 does not end the name.
        InterfaceCase{"NulBeforeNameIgnored", std::string(529, 'i') + '\0' + std::string(492, 'm'),
                      RESULT_INTERFACE_DATA_ERROR, std::nullopt}),
    [](const testing::TestParamInfo<InterfaceCase>& info) { return std::string(info.param.name); });

TEST_F(InDirectory, InterfaceNameWithoutPeriodIsCompleted) {
  write_file("SYD.DAT", interface_block("MARK\0"s));
  AuxiliaryFiles aux;
  std::string name = "SYD";
  EXPECT_EQ(load_interface_file(aux, name), RESULT_OK);
  EXPECT_EQ(name, "SYD.DAT");
  EXPECT_EQ(aux.interface_comment_name, "MARK");
}

// ---------------------------------------------------------------- comment data

struct CommentCase {
  const char* name;
  std::string file;
  ResultCode code;
};

class CommentData : public InDirectory, public testing::WithParamInterface<CommentCase> {};

TEST_P(CommentData, ReadsAndValidatesTheTable) {
  const CommentCase& c = GetParam();
  write_file("M.DAT", c.file);
  AuxiliaryFiles aux;
  std::string name = "M.DAT";
  ASSERT_EQ(open_comment_file(aux, name, true), RESULT_OK);
  EXPECT_EQ(read_comment_table(aux), c.code);
  stream_close(aux.stream);
  EXPECT_EQ(aux.comment_loaded, c.code == RESULT_OK);
  // The table holds the file's first 800 bytes, zeros where the file ends.
  std::string expected = c.file.substr(0, kCommentEntrySize * kCommentEntryCount);
  expected.resize(kCommentEntrySize * kCommentEntryCount, '\0');
  EXPECT_EQ(table_bytes(aux.comment_table), expected);
}

const std::string kInOrder = comment_data("ABCDEFGHIJ");

INSTANTIATE_TEST_SUITE_P(
    Cases, CommentData,
    testing::Values(
        CommentCase{"InOrder", kInOrder, RESULT_OK},
        CommentCase{"Reversed", comment_data("JIHGFEDCBA"), RESULT_OK},
        CommentCase{"RepeatedLetters", comment_data("CCCCAAJJJB"), RESULT_OK},
        CommentCase{"DoubleByteMarkTexts",
                    comment_entry('A', "\x81\x9B") + comment_entry('B', "\x81\x9C") +
                        comment_data("CDEFGHIJ"),
                    RESULT_OK},
        CommentCase{"TailAfter800Ignored", kInOrder + std::string(200, 'K'), RESULT_OK},
        // Entry 9 gets its letter and zeros after it.
        CommentCase{"ShortFileReachingLastLetter", kInOrder.substr(0, 721), RESULT_OK},
        CommentCase{"ShortFileMissingLastLetter", kInOrder.substr(0, 720),
                    RESULT_COMMENT_DATA_ERROR},
        CommentCase{"EmptyFile", "", RESULT_COMMENT_DATA_ERROR},
        CommentCase{"LowerCaseLetter", comment_data("ABCDaFGHIJ"), RESULT_COMMENT_DATA_ERROR},
        CommentCase{"LetterK", comment_data("ABCDKFGHIJ"), RESULT_COMMENT_DATA_ERROR},
        CommentCase{"LetterBeforeA", comment_data("@BCDEFGHIJ"), RESULT_COMMENT_DATA_ERROR},
        CommentCase{"Space", comment_data("ABCDEFGHI "), RESULT_COMMENT_DATA_ERROR}),
    [](const testing::TestParamInfo<CommentCase>& info) { return std::string(info.param.name); });

TEST_F(InDirectory, CommentFileMissing) {
  AuxiliaryFiles aux;
  std::string name = "NONE";
  EXPECT_EQ(open_comment_file(aux, name, true), RESULT_COMMENT_OPEN_ERROR);
  EXPECT_EQ(name, "NONE.DAT");
}

TEST_F(InDirectory, XNameIsPreferredOverInterfaceName) {
  write_file("X.DAT", comment_data("JIHGFEDCBA"));
  AuxiliaryFiles aux;
  aux.interface_loaded = true;
  aux.interface_comment_name = "MISSING.DAT";
  std::string name = "X";
  ASSERT_EQ(open_comment_file(aux, name, true), RESULT_OK);
  EXPECT_EQ(name, "X.DAT");
  EXPECT_EQ(read_comment_table(aux), RESULT_OK);
  stream_close(aux.stream);
  EXPECT_EQ(aux.comment_table[0].bytes[kCommentLetterOffset], 'J');
}

TEST_F(InDirectory, InterfaceNameUsedWithoutX) {
  write_file("FROMIF.DAT", kInOrder);
  AuxiliaryFiles aux;
  aux.interface_loaded = true;
  aux.interface_comment_name = "FROMIF";
  std::string name;
  ASSERT_EQ(open_comment_file(aux, name, false), RESULT_OK);
  EXPECT_EQ(name, "FROMIF.DAT");
  EXPECT_EQ(aux.interface_comment_name, "FROMIF");  // the interface's own copy stays
  stream_close(aux.stream);
}

// An empty name from the interface file is completed like any other.
TEST_F(InDirectory, EmptyInterfaceNameBecomesDotDat) {
  AuxiliaryFiles aux;
  aux.interface_loaded = true;
  std::string name;
  EXPECT_EQ(open_comment_file(aux, name, false), RESULT_COMMENT_OPEN_ERROR);
  EXPECT_EQ(name, ".DAT");

  write_file(".DAT", kInOrder);
  name.clear();
  EXPECT_EQ(open_comment_file(aux, name, false), RESULT_OK);
  stream_close(aux.stream);
}

// A directory opens for reading but cannot be read.
TEST_F(InDirectory, DirectoryAsCommentFileIsReadError) {
  ASSERT_EQ(mkdir("MARKS.DAT", 0755), 0);
  AuxiliaryFiles aux;
  std::string name = "MARKS";
  ASSERT_EQ(open_comment_file(aux, name, true), RESULT_OK);
  EXPECT_EQ(read_comment_table(aux), RESULT_COMMENT_READ_ERROR);
  EXPECT_FALSE(aux.comment_loaded);
  stream_close(aux.stream);
}

// The whole chain as preparation runs it: the interface file names a comment
// data file without a period.
TEST_F(InDirectory, InterfaceFileLeadsToCommentTable) {
  write_file("VELM@SYD.DAT", interface_block("MYMARKS\0ignored"s));
  write_file("MYMARKS.DAT", comment_data("BADCFEHGJI"));
  AuxiliaryFiles aux;
  std::string interface_name = "VELM@SYD.DAT";
  std::string comment_name;
  ASSERT_EQ(load_interface_file(aux, interface_name), RESULT_OK);
  ASSERT_EQ(open_comment_file(aux, comment_name, false), RESULT_OK);
  EXPECT_EQ(comment_name, "MYMARKS.DAT");
  EXPECT_EQ(read_comment_table(aux), RESULT_OK);
  stream_close(aux.stream);
  EXPECT_TRUE(aux.comment_loaded);
  EXPECT_EQ(table_bytes(aux.comment_table), comment_data("BADCFEHGJI"));
}

}  // namespace
}  // namespace ruzuda

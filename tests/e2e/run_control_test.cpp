// The run as a whole up to the loop: banner, option errors, the opening of the
// main and auxiliary files with their failure reports, and the end of a run
// that converts nothing.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/expected_output.h"
#include "support/test_support.h"
#include "text/console_texts.h"

namespace ruzuda {
namespace {

using test::comment_data;
using test::failure_report;
using test::file_exists;
using test::Files;
using test::files_in;
using test::interface_block;
using test::no_comment_messages;
using test::progress_start;
using test::read_file;
using test::run_ruzuda;
using test::TempDir;
using test::text;
using test::write_file;

void create_files(const TempDir& dir, const Files& files) {
  for (const auto& [name, bytes] : files) write_file(dir.file(name), bytes);
}

const std::string kQuonLine = std::string(52, ',') + "\r\n";

TEST(RunControl, NoArgumentsGiveTheParameterErrorAndTheUsageBox) {
  TempDir dir;
  const auto run = run_ruzuda(dir.path(), {});
  // ～クオンテリア⇔ＶＥＬＭファイル変換～V1.00～
  const std::string expected_banner =
      "\x81\x60\x83\x4e\x83\x49\x83\x93\x83\x65\x83\x8a\x83\x41\x81\xcc\x82\x75\x82\x64\x82\x6b"
      "\x82\x6c\x83\x74\x83\x40\x83\x43\x83\x8b\x95\xcf\x8a\xb7\x81\x60V1.00\x81\x60";
  std::string border;
  for (int i = 0; i < 35; ++i) border += "\x81\x96";  // ＊
  std::string expected =
      expected_banner + "\n" + border + "\n" + std::string(RESULT_MESSAGES[0]) + "\n" + border;
  for (std::string_view line : USAGE_BOX) expected += "\n" + std::string(line);
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.status, 100);
  EXPECT_TRUE(files_in(dir.path()).empty());
}

// A parameter error ends the run before any file is opened or created.
TEST(RunControl, ParameterErrorsOpenNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"/A"},
      {"/A", "VELM01.DAT"},
      {"/A", "/P", "/Z"},
      {"/U", "/A", "/P", "/M"},
      {"/C", "/A", "/P", "/b"},
      {"/", "/A", "/P"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size() > 0 ? args.back() : "");
    TempDir dir;
    write_file(dir.file("VELM01.DAT"), std::string(768, 'v'));
    const auto run = run_ruzuda(dir.path(), args);
    EXPECT_EQ(run.out, text(BANNER) + failure_report(100));
    EXPECT_EQ(run.status, 100);
    EXPECT_EQ(files_in(dir.path()), (Files{{"VELM01.DAT", std::string(768, 'v')}}));
  }
}

struct PreparationCase {
  const char* label;
  Files before;
  std::vector<std::string> args;
  int code;
  Files after;
};

// The first failure of the preparation is reported; an output file its open
// created stays, empty, and an existing one keeps every byte.
const PreparationCase kPreparationCases[] = {
    {"missing VELM input; the QUON file is not created", {}, {"/A", "/P"}, 101, {}},
    {"missing QUON input; the VELM output was created empty",
     {},
     {"/P", "/A"},
     102,
     {{"VELM01.DAT", ""}}},
    {"missing QUON input; the VELM output keeps its data",
     {{"VELM01.DAT", "velm data"}},
     {"/P", "/A"},
     102,
     {{"VELM01.DAT", "velm data"}}},
    {"missing interface file; the QUON output was created empty",
     {{"VELM01.DAT", ""}},
     {"/A", "/P", "/Hnone"},
     104,
     {{"VELM01.DAT", ""}, {"QUON01.DAT", ""}}},
    // The mark goes only when the lines that follow it come.
    {"missing interface file; the QUON output keeps its final 0x1A",
     {{"VELM01.DAT", ""}, {"QUON01.DAT", kQuonLine + "\x1a"}},
     {"/A", "/P", "/Hnone"},
     104,
     {{"VELM01.DAT", ""}, {"QUON01.DAT", kQuonLine + "\x1a"}}},
    {"interface file of 1021 bytes",
     {{"VELM01.DAT", ""}, {"VELM@SYD.DAT", std::string(1021, '\0')}},
     {"/A", "/P", "/H", "/X"},
     114,
     {{"VELM01.DAT", ""}, {"QUON01.DAT", ""}, {"VELM@SYD.DAT", std::string(1021, '\0')}}},
    {"missing comment data file",
     {{"QUON01.DAT", kQuonLine}},
     {"/P", "/A", "/Xnone"},
     103,
     {{"QUON01.DAT", kQuonLine}, {"VELM01.DAT", ""}}},
    {"comment data file named by the interface file is missing",
     {{"QUON01.DAT", ""}, {"I.DAT", interface_block("MARKS")}},
     {"/P", "/A", "/HI"},
     103,
     {{"QUON01.DAT", ""}, {"VELM01.DAT", ""}, {"I.DAT", interface_block("MARKS")}}},
    {"comment entry with the letter K",
     {{"VELM01.DAT", ""}, {"M.DAT", comment_data().replace(320, 1, "K")}},
     {"/A", "/P", "/XM"},
     113,
     {{"VELM01.DAT", ""}, {"QUON01.DAT", ""}, {"M.DAT", comment_data().replace(320, 1, "K")}}},
};

class Preparation : public testing::TestWithParam<PreparationCase> {};

TEST_P(Preparation, ReportsTheFirstFailure) {
  const PreparationCase& c = GetParam();
  TempDir dir;
  create_files(dir, c.before);
  const auto run = run_ruzuda(dir.path(), c.args);
  EXPECT_EQ(run.out, text(BANNER) + failure_report(c.code));
  EXPECT_EQ(run.status, c.code);
  EXPECT_EQ(files_in(dir.path()), c.after);
}

void PrintTo(const PreparationCase& c, std::ostream* out) {
  *out << c.label;
}

INSTANTIATE_TEST_SUITE_P(Cases, Preparation, testing::ValuesIn(kPreparationCases));

// Reading a directory fails, so a directory named as the comment data file
// opens but cannot be read.
TEST(RunControl, UnreadableCommentDataIsAReadError) {
  SKIP_FOR_WINDOWS_PROGRAM(test::kNoDirectoryOpenOnWindows);
  TempDir dir;
  write_file(dir.file("VELM01.DAT"), "");
  std::filesystem::create_directory(dir.file("MARKS.D"));
  const auto run = run_ruzuda(dir.path(), {"/A", "/P", "/XMARKS.D"});
  EXPECT_EQ(run.out, text(BANNER) + failure_report(107));
  EXPECT_EQ(run.status, 107);
  EXPECT_EQ(files_in(dir.path()),
            (Files{{"VELM01.DAT", ""}, {"QUON01.DAT", ""}, {"MARKS.D/", ""}}));
}

// The end-of-file mark of an existing QUON output goes at open, before the
// run fails for another reason.
struct NameCase {
  std::string name;  // written after "/A" or "/P"
  std::string velm_opened, quon_opened;
  std::string windows_opened = "";  // when Windows name rules open another name
};

// Names are completed with ".DAT" only when they hold no period at all.
TEST(RunControl, NamesAreCompletedWithDatWhenTheyHoldNoPeriod) {
  const NameCase cases[] = {
      {"", "VELM01.DAT", "QUON01.DAT"},
      {"DATA", "DATA.DAT", "DATA.DAT"},
      {"DATA.TXT", "DATA.TXT", "DATA.TXT"},
      // Windows drops a trailing period from a name.
      {"DATA.", "DATA.", "DATA.", "DATA"},
      {"sub.d/DATA", "sub.d/DATA", "sub.d/DATA"},
      {std::string(200, 'n'), std::string(200, 'n') + ".DAT", std::string(200, 'n') + ".DAT"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const bool renamed = test::testing_windows_program() && !c.windows_opened.empty();
    const std::string velm_opened = renamed ? c.windows_opened : c.velm_opened;
    const std::string quon_opened = renamed ? c.windows_opened : c.quon_opened;
    // As the output of QUON to VELM, the VELM file is created before the
    // missing QUON input ends the run.
    TempDir velm_dir;
    std::filesystem::create_directory(velm_dir.file("sub.d"));
    auto run = run_ruzuda(velm_dir.path(), {"/P", "/A" + c.name});
    EXPECT_EQ(run.status, 102);
    EXPECT_TRUE(file_exists(velm_dir.file(velm_opened)));

    // As the output of VELM to QUON, the QUON file is created before the
    // missing interface file ends the run.
    TempDir quon_dir;
    std::filesystem::create_directory(quon_dir.file("sub.d"));
    write_file(quon_dir.file("VELM01.DAT"), "");
    run = run_ruzuda(quon_dir.path(), {"/A", "/P" + c.name, "/Hnone"});
    EXPECT_EQ(run.status, 104);
    EXPECT_TRUE(file_exists(quon_dir.file(quon_opened)));
  }
}

// A name longer than the file system allows cannot be opened: the open
// failure of that file, and nothing is created.
TEST(RunControl, NameTooLongForTheFileSystemIsAnOpenFailure) {
  const std::string long_name(10000, 'n');
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{"/A" + long_name, "/P"}, 101},  // VELM input
      {{"/P", "/A" + long_name}, 101},  // VELM output
      {{"/A", "/P" + long_name}, 102},  // QUON output
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("VELM01.DAT"), "");
    write_file(dir.file("QUON01.DAT"), "");
    const auto run = run_ruzuda(dir.path(), c.args);
    EXPECT_EQ(run.out, text(BANNER) + failure_report(c.code));
    EXPECT_EQ(run.status, c.code);
    EXPECT_EQ(files_in(dir.path()), (Files{{"VELM01.DAT", ""}, {"QUON01.DAT", ""}}));
  }
}

// The QUON file may not be the VELM file under any name: the QUON open is
// refused before the file is touched, so its final 0x1A stays. The file is
// plainly neither kind (a line of too few fields, no 0 byte), so that it is
// this refusal that the run meets.
TEST(RunControl, QuonFileThatIsTheVelmFileIsRefused) {
  const std::string bytes = ",,,\r\n\x1a";
  struct Case {
    const char* label;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"same name, VELM to QUON", {"/AF.DAT", "/PF"}},
      {"same name, QUON to VELM", {"/PF", "/AF.DAT"}},
      {"hard link", {"/AF", "/PHARD"}},
      {"symbolic link, VELM to QUON", {"/AF", "/PSOFT"}},
      {"symbolic link, QUON to VELM", {"/PSOFT", "/AF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir.file("F.DAT"), bytes);
    ASSERT_EQ(link(dir.file("F.DAT").c_str(), dir.file("HARD.DAT").c_str()), 0);
    ASSERT_EQ(symlink("F.DAT", dir.file("SOFT.DAT").c_str()), 0);
    const auto run = run_ruzuda(dir.path(), c.args);
    EXPECT_EQ(run.out, text(BANNER) + failure_report(102));
    EXPECT_EQ(run.status, 102);
    EXPECT_EQ(read_file(dir.file("F.DAT")), bytes);
  }
}

// Both main names left empty become ".DAT": the VELM output creates it, and
// the QUON input is then the same file.
TEST(RunControl, AuxiliaryOptionsAloneEndWithTheQuonOpenError) {
  TempDir dir;
  const auto run = run_ruzuda(dir.path(), {"/X", "/H"});
  EXPECT_EQ(run.out, text(BANNER) + failure_report(102));
  EXPECT_EQ(run.status, 102);
  EXPECT_EQ(files_in(dir.path()), (Files{{".DAT", ""}}));
}

// An empty input converts nothing and ends with the success line; the
// output is created, or a QUON output of only an end-of-file mark counts as
// empty (no question) and is left empty.
TEST(RunControl, EmptyInputEndsWithTheSuccessLine) {
  struct Case {
    const char* label;
    Files before;
    std::vector<std::string> args;
    Files after;
  };
  const Case cases[] = {
      {"VELM to QUON",
       {{"VELM01.DAT", ""}},
       {"/A", "/P"},
       {{"VELM01.DAT", ""}, {"QUON01.DAT", ""}}},
      {"QUON to VELM",
       {{"QUON01.DAT", ""}},
       {"/P", "/A"},
       {{"VELM01.DAT", ""}, {"QUON01.DAT", ""}}},
      {"QUON output holding only 0x1A",
       {{"VELM01.DAT", ""}, {"QUON01.DAT", "\x1a"}},
       {"/A", "/P"},
       {{"VELM01.DAT", ""}, {"QUON01.DAT", ""}}},
      {"/U with an empty output",
       {{"VELM01.DAT", ""}},
       {"/A", "/P", "/U"},
       {{"VELM01.DAT", ""}, {"QUON01.DAT", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    create_files(dir, c.before);
    const auto run = run_ruzuda(dir.path(), c.args);
    // 件  正常に終了しました
    EXPECT_EQ(run.out, text(BANNER) + no_comment_messages() + text(kStartMessage) +
                           progress_start() + "\n        0" +
                           "\x8c\x8f  \x90\xb3\x8f\xed\x82\xc9\x8f\x49\x97\xb9\x82\xb5\x82\xdc"
                           "\x82\xb5\x82\xbd\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(files_in(dir.path()), c.after);
  }
}

}  // namespace
}  // namespace ruzuda

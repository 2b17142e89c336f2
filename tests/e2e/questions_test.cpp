// The two questions of a run, answered through standard input or in advance
// by an option: what is shown, what the answer does to the marks and to an
// output file that holds data, and the end of the input before an answer.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "run/run_state.h"
#include "support/expected_output.h"
#include "support/test_support.h"
#include "text/console_texts.h"

namespace ruzuda {
namespace {

using test::comment_data;
using test::failure_report;
using test::interface_block;
using test::no_comment_messages;
using test::progress_line;
using test::progress_start;
using test::read_file;
using test::run_ruzuda;
using test::run_ruzuda_answering;
using test::success_line;
using test::TempDir;
using test::text;
using test::write_file;

using Files = std::map<std::string, std::string>;

void create_files(const TempDir& dir, const Files& files) {
  for (const auto& [name, bytes] : files) write_file(dir.file(name), bytes);
}

// The name a file named in Shift_JIS inside a data file has on the disk.
std::string interface_name_on_disk(const std::string& sjis, const std::string& utf8) {
  return test::testing_windows_program() ? utf8 : sjis;
}

Files read_files(const TempDir& dir, const Files& names) {
  Files files;
  for (const auto& entry : names) files[entry.first] = read_file(dir.file(entry.first));
  return files;
}

// From the saved cursor to the end of a successful run of `records` records
// that fill the input exactly (the last redraw shows 100).
std::string conversion_output(int records) {
  std::string out = progress_start();
  if (records > 0) out += progress_line(100);
  return out + success_line(records);
}

// A contact with nothing but the classification mark C.
std::string marked_record() {
  std::string record(768, '\0');
  record[598] = 'C';
  return record;
}

const std::string kQuonLine = std::string(52, ',') + "\r\n";
const std::string kOldQuonData = "\"old\"," + std::string(51, ',') + "\r\n";
const std::string kOldVelmData = std::string(768, 'o');

std::string mark_question(char key, bool convert) {
  return text(kMarkQuestionTitle) + text(kMarkQuestionPrompt) + key + "\n" +
         (convert ? text(kMarksConvertMessage) : text(kMarksAsIsMessage));
}

std::string existing_data_question(Direction direction) {
  return "\n" + text(direction == VELM_TO_QUON ? kQuonKindName : kVelmKindName) +
         text(kExistingDataSuffix) + text(kAppendQuestionPrompt);
}

struct MarkCase {
  const char* label;
  Files extra_files;
  std::vector<std::string> extra_args;
  std::string keys;
  std::string mark_messages;
  std::string first_field;  // how the mark C reaches the QUON line
};

const MarkCase kMarkCases[] = {
    {"junk keys, then c",
     {{"M.DAT", comment_data()}},
     {"/XM"},
     "xY1\rnc",
     mark_question('c', true),
     "\"m2\","},
    {"B", {{"M.DAT", comment_data()}}, {"/XM"}, "B", mark_question('B', false), "\"C\","},
    {"b", {{"M.DAT", comment_data()}}, {"/XM"}, "b", mark_question('b', false), "\"C\","},
    {"C", {{"M.DAT", comment_data()}}, {"/XM"}, "C", mark_question('C', true), "\"m2\","},
    {"/B answers",
     {{"M.DAT", comment_data()}},
     {"/XM", "/B"},
     "",
     text(kMarksAsIsMessage),
     "\"C\","},
    {"/C answers",
     {{"M.DAT", comment_data()}},
     {"/C", "/XM"},
     "",
     text(kMarksConvertMessage),
     "\"m2\","},
    {"/C without comment data", {}, {"/C"}, "c", no_comment_messages(), "\"C\","},
    {"comment data named by the interface file",
     {{"M.DAT", comment_data()}, {"I.DAT", interface_block("M")}},
     {"/HI"},
     "c",
     mark_question('c', true),
     "\"m2\","},
};

class MarkQuestion : public testing::TestWithParam<MarkCase> {};

void PrintTo(const MarkCase& c, std::ostream* out) {
  *out << c.label;
}

TEST_P(MarkQuestion, SettlesTheMarkMode) {
  const MarkCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("VELM01.DAT"), marked_record());
  create_files(dir, c.extra_files);
  std::vector<std::string> args = {"/A", "/P"};
  args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
  const auto run = run_ruzuda(dir.path(), args, {.input = c.keys});
  EXPECT_EQ(run.out, text(BANNER) + c.mark_messages + text(kStartMessage) + conversion_output(1));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(dir.file("QUON01.DAT")).substr(0, c.first_field.size()), c.first_field);
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkQuestion, testing::ValuesIn(kMarkCases));

// Names typed on the command line and a comment data name stored in Shift_JIS
// in the interface file all open their files. Stored names are bytes to POSIX,
// so there the comment data file has the Shift_JIS name itself; Windows decodes
// it, and the file has that name in the system's characters (UTF-8 to Wine).
TEST(JapaneseNames, OpenTheFilesTheyName) {
  const std::string velm_name = "\xe5\x90\x8d\xe7\xb0\xbf";             // 名簿
  const std::string quon_name = "\xe4\xbd\x8f\xe6\x89\x80.TXT";         // 住所.TXT
  const std::string comment_sjis = "\x88\xf3\x82\xcc\x88\xd3\x96\xa1";  // 印の意味
  const std::string comment_utf8 = "\xe5\x8d\xb0\xe3\x81\xae\xe6\x84\x8f\xe5\x91\xb3";  // 印の意味
  TempDir dir;
  write_file(dir.file(velm_name + ".DAT"), marked_record());
  write_file(dir.file(interface_name_on_disk(comment_sjis, comment_utf8) + ".DAT"), comment_data());
  write_file(dir.file("I.DAT"), interface_block(comment_sjis));
  const auto run =
      run_ruzuda(dir.path(), {"/A" + velm_name, "/P" + quon_name, "/HI"}, {.input = "c"});
  EXPECT_EQ(run.out,
            text(BANNER) + mark_question('c', true) + text(kStartMessage) + conversion_output(1));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(dir.file(quon_name)).substr(0, 5), "\"m2\",");
}

// The input and the output file of each direction.
struct DirectionFiles {
  const char* input_name;
  const char* output_name;
  std::vector<std::string> args;
  std::string input;  // one record or line
  std::string old_output;
};

DirectionFiles files_of(Direction direction) {
  if (direction == VELM_TO_QUON) {
    return {"VELM01.DAT", "QUON01.DAT", {"/A", "/P"}, marked_record(), kOldQuonData};
  }
  return {"QUON01.DAT", "VELM01.DAT", {"/P", "/A"}, kQuonLine, kOldVelmData};
}

// What the input converts to, from a run into a missing output file.
std::string converted(const DirectionFiles& files) {
  TempDir dir;
  write_file(dir.file(files.input_name), files.input);
  const auto run = run_ruzuda(dir.path(), files.args);
  EXPECT_EQ(run.status, 0);
  return read_file(dir.file(files.output_name));
}

struct ExistingDataCase {
  const char* label;
  Direction direction;
  bool empty_input;
  std::vector<std::string> extra_args;
  std::string keys;
  char shown_key;  // 0 when an option answered
  bool overwrite;
};

const ExistingDataCase kExistingDataCases[] = {
    {"QUON output, junk keys, then y", VELM_TO_QUON, false, {}, "x1\rcy", 'y', false},
    {"QUON output, junk keys, then n", VELM_TO_QUON, false, {}, "x1\rbn", 'n', true},
    {"QUON output, Y", VELM_TO_QUON, false, {}, "Y", 'Y', false},
    {"QUON output, N", VELM_TO_QUON, false, {}, "N", 'N', true},
    {"QUON output, /M", VELM_TO_QUON, false, {"/M"}, "", 0, false},
    {"QUON output, /U", VELM_TO_QUON, false, {"/U"}, "", 0, true},
    {"QUON output, empty input, n", VELM_TO_QUON, true, {}, "n", 'n', true},
    {"VELM output, junk keys, then y", QUON_TO_VELM, false, {}, "x1\ry", 'y', false},
    {"VELM output, junk keys, then n", QUON_TO_VELM, false, {}, "x1\rn", 'n', true},
    {"VELM output, /M", QUON_TO_VELM, false, {"/M"}, "", 0, false},
    {"VELM output, /U", QUON_TO_VELM, false, {"/U"}, "", 0, true},
    {"VELM output, empty input, N", QUON_TO_VELM, true, {}, "N", 'N', true},
    {"VELM output, empty input, Y", QUON_TO_VELM, true, {}, "Y", 'Y', false},
};

class ExistingDataQuestion : public testing::TestWithParam<ExistingDataCase> {};

void PrintTo(const ExistingDataCase& c, std::ostream* out) {
  *out << c.label;
}

TEST_P(ExistingDataQuestion, AppendsOrOverwrites) {
  const ExistingDataCase& c = GetParam();
  const DirectionFiles files = files_of(c.direction);
  const std::string input = c.empty_input ? "" : files.input;
  const std::string new_output = c.empty_input ? "" : converted(files);
  TempDir dir;
  write_file(dir.file(files.input_name), input);
  write_file(dir.file(files.output_name), files.old_output);
  std::vector<std::string> args = files.args;
  args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
  const auto run = run_ruzuda(dir.path(), args, {.input = c.keys});

  std::string question;
  if (c.shown_key != 0) question = existing_data_question(c.direction) + c.shown_key;
  question += (c.overwrite ? text(kOverwriteMessage) : text(kAppendMessage)) + "\n";
  EXPECT_EQ(run.out, text(BANNER) + no_comment_messages() + text(kStartMessage) + question +
                         conversion_output(c.empty_input ? 0 : 1));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(dir.file(files.output_name)),
            c.overwrite ? new_output : files.old_output + new_output);
  EXPECT_EQ(read_file(dir.file(files.input_name)), input);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExistingDataQuestion, testing::ValuesIn(kExistingDataCases));

// Keys come one at a time from one input: y and N go unused by the mark
// question, c answers it, and the existing-data question then passes over b
// and C, which only the mark question would have taken.
TEST(Questions, BothInOneRunTakeTheirKeysInTurn) {
  const DirectionFiles files = files_of(VELM_TO_QUON);
  TempDir dir;
  write_file(dir.file("VELM01.DAT"), files.input);
  write_file(dir.file("QUON01.DAT"), kOldQuonData);
  write_file(dir.file("M.DAT"), comment_data());
  const auto run = run_ruzuda(dir.path(), {"/A", "/P", "/XM"}, {.input = "yNcbCy"});
  EXPECT_EQ(run.out, text(BANNER) + mark_question('c', true) + text(kStartMessage) +
                         existing_data_question(VELM_TO_QUON) + "y" + text(kAppendMessage) + "\n" +
                         conversion_output(1));
  EXPECT_EQ(run.status, 0);
  const std::string output = read_file(dir.file("QUON01.DAT"));
  EXPECT_EQ(output.substr(0, kOldQuonData.size()), kOldQuonData);
  EXPECT_EQ(output.substr(kOldQuonData.size(), 5), "\"m2\",");
}

struct EndOfInputCase {
  const char* label;
  Direction direction;
  std::vector<std::string> extra_args;
  std::string keys;
  std::string shown;  // after the banner, before the report
};

// The input ends before an accepted key: the question stays as far as it was
// printed, 119 is reported, and no file is changed.
const EndOfInputCase kEndOfInputCases[] = {
    {"mark question, no key",
     VELM_TO_QUON,
     {"/XM"},
     "",
     text(kMarkQuestionTitle) + text(kMarkQuestionPrompt)},
    {"mark question, junk keys only",
     QUON_TO_VELM,
     {"/XM"},
     "xyN\r",
     text(kMarkQuestionTitle) + text(kMarkQuestionPrompt)},
    {"QUON output, junk keys only",
     VELM_TO_QUON,
     {},
     "x\rBc",
     no_comment_messages() + text(kStartMessage) + existing_data_question(VELM_TO_QUON)},
    {"VELM output, no key",
     QUON_TO_VELM,
     {},
     "",
     no_comment_messages() + text(kStartMessage) + existing_data_question(QUON_TO_VELM)},
    {"the mark question took the only key",
     VELM_TO_QUON,
     {"/XM"},
     "c",
     mark_question('c', true) + text(kStartMessage) + existing_data_question(VELM_TO_QUON)},
};

class EndOfInput : public testing::TestWithParam<EndOfInputCase> {};

void PrintTo(const EndOfInputCase& c, std::ostream* out) {
  *out << c.label;
}

TEST_P(EndOfInput, EndsWithTheKeyInputError) {
  const EndOfInputCase& c = GetParam();
  const DirectionFiles files = files_of(c.direction);
  TempDir dir;
  const Files before = {{files.input_name, files.input},
                        {files.output_name, files.old_output},
                        {"M.DAT", comment_data()}};
  create_files(dir, before);
  std::vector<std::string> args = files.args;
  args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
  const auto run = run_ruzuda(dir.path(), args, {.input = c.keys});
  EXPECT_EQ(run.out, text(BANNER) + c.shown + failure_report(119));
  EXPECT_EQ(run.status, 119);
  EXPECT_EQ(read_files(dir, before), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndOfInput, testing::ValuesIn(kEndOfInputCases));

// A key read that fails (standard input a directory, as after "< /") ends the
// run as the end of the input does, and the note names the reason: the C
// library's words, or the Windows program's own in the system's language.
TEST(Questions, AFailedKeyReadNamesItsReason) {
  const DirectionFiles files = files_of(VELM_TO_QUON);
  TempDir dir;
  const Files before = {{files.input_name, files.input}, {files.output_name, files.old_output}};
  create_files(dir, before);
  const int directory = open("/", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  const auto run =
      run_ruzuda(dir.path(), files.args, {.input_fd = directory, .plain_locale = true});
  close(directory);
  EXPECT_EQ(run.out, text(BANNER) + no_comment_messages() + text(kStartMessage) +
                         existing_data_question(VELM_TO_QUON) + failure_report(119));
  EXPECT_EQ(run.status, 119);
  const std::string note = "ruzuda: cannot read the answer from standard input: ";
  const std::string output_note =
      "ruzuda: QUON01.DAT: the file was left as it was before the run\n";
  if (test::testing_windows_program()) {
    EXPECT_TRUE(run.err.starts_with(note) && run.err.ends_with("\n" + output_note) &&
                run.err.size() > note.size() + output_note.size() + 1)
        << run.err;
  } else {
    EXPECT_EQ(run.err, note + "Is a directory\n" + output_note);
  }
  EXPECT_EQ(read_files(dir, before), before);
}

// While the question waits, the output file is replaced by a directory, which
// no one may open for writing: the reopen fails with the output's open error.
TEST(Questions, FailedReopenForOverwritingIsTheOutputOpenError) {
  for (const Direction direction : {VELM_TO_QUON, QUON_TO_VELM}) {
    SCOPED_TRACE(direction == VELM_TO_QUON ? "QUON output" : "VELM output");
    const DirectionFiles files = files_of(direction);
    const int code = direction == VELM_TO_QUON ? 102 : 101;
    TempDir dir;
    write_file(dir.file(files.input_name), files.input);
    write_file(dir.file(files.output_name), files.old_output);
    const std::string output = dir.file(files.output_name);
    const std::string before_keys = text(BANNER) + no_comment_messages() + text(kStartMessage) +
                                    existing_data_question(direction);
    const auto run = run_ruzuda_answering(
        dir.path(), files.args, before_keys,
        [&] {
          std::filesystem::remove(output);
          std::filesystem::create_directory(output);
        },
        "n");
    EXPECT_EQ(run.out, before_keys + "n" + text(kOverwriteMessage) + "\n" + failure_report(code));
    EXPECT_EQ(run.status, code);
    EXPECT_EQ(read_file(dir.file(files.input_name)), files.input);
  }
}

}  // namespace
}  // namespace ruzuda

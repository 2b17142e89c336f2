// What a person at the shell is told on standard error: the file name as it
// was opened, what failed and why, the warnings about input bytes that were
// not converted, and what became of the output after a failure. Standard
// output keeps its framed report, byte for byte.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "support/expected_output.h"
#include "support/test_support.h"
#include "text/console_texts.h"

namespace ruzuda {
namespace {

using test::comment_data;
using test::failure_report;
using test::no_comment_messages;
using test::progress_line;
using test::progress_start;
using test::read_file;
using test::run_ruzuda;
using test::RunOptions;
using test::success_line;
using test::TempDir;
using test::text;
using test::write_file;

// This is the shortest well-formed line these cases use: 52 empty fields, each closed by its own
// comma, then CR LF, 54 bytes in all. The last comma belongs to field 52; a line that ends without
// it is refused with code 112, as the spreadsheet cases show.
const std::string kQuonLine = std::string(52, ',') + "\r\n";  // a contact with no data
const std::string kRecord(768, '\0');

// Joins count copies end to end with nothing between them, so a unit must bring its own line end;
// a count of 0 or less gives an empty string.
std::string times(const std::string& unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

// The files of a case: plain files with their bytes, directories, and
// symbolic links to the device that is always full.
struct Setup {
  // Keyed by name, so a case cannot give one file two contents. The rows fill these members by
  // position, files first, then directories, then full devices; a new member belongs after them,
  // or the rows' braces change meaning.
  std::map<std::string, std::string> files = {};
  // A directory under the name of an input gives an open that succeeds and a read that fails,
  // which is how the rows for 105, 106 and 107 reach a read error and not an open error.
  std::vector<std::string> directories = {};
  // The names carry their .DAT here, since the program completes /AFULL to FULL.DAT before it
  // opens it.
  std::vector<std::string> full_devices = {};
};

// Makes everything directly in the test's own directory. The filesystem calls used here throw on
// an error, so a name listed as a file and again as a link ends the test and does not run it on
// half a setup.
void create(const TempDir& dir, const Setup& setup) {
  for (const auto& [name, bytes] : setup.files) write_file(dir.file(name), bytes);
  for (const std::string& name : setup.directories) {
    std::filesystem::create_directory(dir.file(name));
  }
  for (const std::string& name : setup.full_devices) {
    // /dev/full can be opened but fails each write with "No space left on device". The two short
    // records or lines of these cases reach it only when the output is closed, so the rows expect
    // 115 and 116, not the write errors 109 and 110.
    std::filesystem::create_symlink("/dev/full", dir.file(name));
  }
}

// One row of the table, filled by position. The last two members have defaults so that most rows
// can stop after the expected text; a row that sets posix_reason has to write -1 for the limit
// before it.
struct FailureCase {
  const char* label;
  Setup setup;
  std::vector<std::string> args;
  // Used twice: as the exit status and as the number whose framed report must end standard output.
  int status;
  std::string err;
  // In bytes; -1 sets no limit, while 0 is a real one that lets nothing through. In the row for
  // 109, 768 * 1000 + 100 = 768100 bytes admit 1000 records and 100 bytes of the next, out of the
  // 1075200 that 1400 lines make. In the appending row for 115, 768 * 3 + 100 = 2404 bytes hold
  // the 1536 old ones, one new record and 100 bytes of the second.
  long file_size_limit = -1;
  bool posix_reason = false;  // the Windows program gives another reason
};

// What the Windows program cannot be given: a directory opened as a file, the
// full device, a file-size limit.
bool posix_only(const FailureCase& c) {
  // The limit is tested with >= 0, not > 0, because the row for 110 uses a limit of 0. A new kind
  // of fault that only POSIX can produce needs its own test here, or its row will run against the
  // Windows program too.
  return !c.setup.directories.empty() || !c.setup.full_devices.empty() || c.file_size_limit >= 0 ||
         c.posix_reason;
}

// 530 + 492 = 1022 bytes, the exact length an interface file must have, so the length check passes
// and the case reaches the search for a name. The name starts at offset 530 and has no NUL up to
// the end of the block.
const std::string kInterfaceWithoutEnd = std::string(530, '\0') + std::string(492, 'n');
// The 16 commas end fields 1 to 16 as empty, so the opening quote belongs to field 17, the number
// the note must give. The line end comes before any closing quote.
const std::string kUnclosedField17 = std::string(16, ',') + "\"abc\r\n";
// What the note of a field that is not in double quotes adds.
const std::string kQuotedFieldsHint =
    "; every field of a QUON line that holds text stands in double quotes, and a double quote in "
    "it is never doubled";
// Lines as a spreadsheet saves them: every text in quotes, but no comma after
// the last field of a line, nor any for the empty columns after it.
const std::string kSpreadsheetLines = "\"A\",,\"\",\"Ito\",\"Ken\"\r\n\"B\",,,\"Sato\"\r\n";
// Follows directly on the reason and comes before the count of later lines, so it starts with its
// own "; " and ends without a newline; the rows add what comes after it.
const std::string kNoLastComma =
    "; every field of a QUON line ends with a comma, the last one too, and a spreadsheet writes "
    "them all only when a column after them holds something, such as =\"\" in cell X1";

// Spoils one entry of otherwise valid comment data. The entry counts from 0 while the program's
// notes count from 1, so entry 4 here is the "entry 5" of the expected text.
std::string comment_data_with_letter(int entry, char letter) {
  std::string data = comment_data();
  // Entries are 80 bytes long and begin with their letter: entry 4 starts at byte 320. The index
  // is not checked, so entry must stay within 0 to 9. The same layout explains the short files:
  // 720 bytes are nine entries, and in 401 bytes the last one is the letter of entry 6, which
  // leaves 7 to 10 lacking.
  data[80 * entry] = letter;
  return data;
}

// Each label starts with the expected status, which keeps the table in the order of the codes. The
// rows copy the strings above while the program's globals are being set up, in order of
// definition, so a constant used here must be defined earlier in this file.
const FailureCase kFailureCases[] = {
    {"101, missing input under its default name",
     {},
     {"/A", "/P"},
     101,
     "ruzuda: VELM01.DAT: cannot open the VELM file: No such file or directory\n"},
    {"101, output in a missing directory",
     {{{"Q.TXT", ""}}},
     {"/PQ.TXT", "/Anone/V"},
     101,
     "ruzuda: none/V.DAT: cannot open the VELM file: No such file or directory\n"},
    // A period in the directory part stops the completion; said after the
    // reason, so these lines are POSIX's own words to the end.
    {"101, a name whose only period is in ./ gets no .DAT",
     {},
     {"/A./V", "/PQ"},
     101,
     "ruzuda: ./V: cannot open the VELM file: No such file or directory (no \".DAT\" was added, "
     "as the name holds a period)\n",
     -1,
     true},
    {"102, a name below ../ gets no .DAT",
     {{{"V.DAT", ""}}},
     {"/AV", "/P../none-such.d/Q"},
     102,
     "ruzuda: ../none-such.d/Q: cannot open the QUON file: No such file or directory (no \".DAT\" "
     "was added, as the name holds a period)\n",
     -1,
     true},
    {"103, a comment data name below ./",
     {{{"V.DAT", ""}}},
     {"/AV", "/PQ", "/X./sub/M"},
     103,
     "ruzuda: ./sub/M: cannot open the comment data file: No such file or directory (no "
     "\".DAT\" was added, as the name holds a period)\n",
     -1,
     true},
    {"104, an interface name below ./",
     {{{"V.DAT", ""}}},
     {"/AV", "/PQ", "/H./S"},
     104,
     "ruzuda: ./S: cannot open the interface file: No such file or directory (no \".DAT\" was "
     "added, as the name holds a period)\n",
     -1,
     true},
    {"101, a period in the last part as well: nothing about .DAT",
     {},
     {"/A./V.TXT", "/PQ"},
     101,
     "ruzuda: ./V.TXT: cannot open the VELM file: No such file or directory\n"},
    {"102, a refusal is no matter of the name",
     {{{"V", kRecord}}},
     {"/A./V", "/P./V"},
     102,
     "ruzuda: ./V: cannot open the QUON file: it is the same file as the VELM file\n"},
    {"102, output below a plain file",
     {{{"V.DAT", ""}}},
     {"/AV", "/PV.DAT/Q"},
     102,
     "ruzuda: V.DAT/Q: cannot open the QUON file: Not a directory (no \".DAT\" was added, as the "
     "name holds a period)\n",
     -1,
     true},
    {"102, the VELM file under its own name again",
     {{{"V.DAT", kRecord}}},
     {"/AV", "/PV.DAT"},
     102,
     "ruzuda: V.DAT: cannot open the QUON file: it is the same file as the VELM file\n"},
    {"103",
     {{{"V.DAT", ""}}},
     {"/AV", "/PQ", "/XMARKS"},
     103,
     "ruzuda: MARKS.DAT: cannot open the comment data file: No such file or directory\n"},
    {"104",
     {{{"V.DAT", ""}}},
     {"/AV", "/PQ", "/H"},
     104,
     "ruzuda: VELM@SYD.DAT: cannot open the interface file: No such file or directory\n"},
    {"105, the VELM input is a directory",
     {.directories = {"IN.V"}},
     {"/AIN.V", "/PQ"},
     105,
     "ruzuda: IN.V: cannot read the VELM file: Is a directory\n"},
    {"106, the QUON input is a directory",
     {.directories = {"IN.Q"}},
     {"/PIN.Q", "/AV"},
     106,
     "ruzuda: IN.Q: cannot read the QUON file: Is a directory\n"},
    {"107, the comment data file is a directory",
     {{{"V.DAT", ""}}, {"M.X"}},
     {"/AV", "/PQ", "/XM.X"},
     107,
     "ruzuda: M.X: cannot read the comment data file: Is a directory\n"},
    {"109, a file-size limit inside the 1001st record",
     {{{"IN.TXT", times(kQuonLine, 1400)}}},
     {"/PIN.TXT", "/AOUT"},
     109,
     "ruzuda: OUT.DAT: cannot write the VELM file: File too large\n"
     "ruzuda: OUT.DAT: the file this run created was left empty\n",
     768 * 1000 + 100},
    {"110, a file-size limit of 0",
     {{{"IN.DAT", std::string(3000 * 768, 'a')}}},
     {"/AIN", "/POUT"},
     110,
     "ruzuda: OUT.DAT: cannot write the QUON file: File too large\n"
     "ruzuda: OUT.DAT: the file this run created was left empty\n",
     0},
    {"111, QUON text where the VELM file belongs",
     {{{"Q.TXT", kQuonLine}}},
     {"/AQ.TXT", "/POUT"},
     111,
     "ruzuda: Q.TXT: not a VELM file: it looks like QUON text (no 0 byte among its first 768 "
     "bytes, which begin with a QUON line); to convert it into a VELM file, swap /A and /P: name "
     "it with /P, and the VELM file to write with /A\n"},
    {"112, VELM records where the QUON file belongs",
     {{{"V.DAT", times(kRecord, 2)}}},
     {"/PV.DAT", "/AOUT"},
     112,
     "ruzuda: V.DAT: not a QUON file: it looks like binary VELM records (a 0 byte among its first "
     "768 bytes, and line 1 is no QUON line); to convert it into a QUON file, swap /A and /P: "
     "name it with /A, and the QUON file to write with /P\n"},
    {"112, field 17 of line 3 never closes",
     {{{"IN.TXT", kQuonLine + kQuonLine + kUnclosedField17 + kQuonLine}}},
     {"/PIN.TXT", "/AOUT"},
     112,
     "ruzuda: IN.TXT: line 3: not a QUON line: field 17 has no closing quote followed by a "
     "comma\n"
     "ruzuda: OUT.DAT: the file this run created was left empty\n"},
    {"112, line 2 longer than 1 MiB",
     {{{"IN.TXT", kQuonLine + "\"" + std::string(std::size_t{1} << 20, 'x') + "\",\r\n"}}},
     {"/PIN.TXT", "/AOUT"},
     112,
     "ruzuda: IN.TXT: line 2: not a QUON line: it is longer than 1048576 bytes\n"
     "ruzuda: OUT.DAT: the file this run created was left empty\n"},
    {"112, line 1 begins with a space",
     {{{"IN.TXT", " \"a\"," + kQuonLine}}},
     {"/PIN.TXT", "/AOUT"},
     112,
     "ruzuda: IN.TXT: line 1: not a QUON line: field 1 is not in double quotes (it begins with "
     "the byte 0x20 (' '))" +
         kQuotedFieldsHint +
         "\n"
         "ruzuda: OUT.DAT: the file this run created was left empty\n"},
    {"112, field 2 of line 2 begins with a lead byte alone",
     {{{"IN.TXT", kQuonLine + ",\x82\r\n"}}},
     {"/PIN.TXT", "/AOUT"},
     112,
     "ruzuda: IN.TXT: line 2: not a QUON line: field 2 is not in double quotes (it begins with "
     "the byte 0x82)" +
         kQuotedFieldsHint +
         "\n"
         "ruzuda: OUT.DAT: the file this run created was left empty\n"},
    // A spreadsheet's own CSV: quotes only where a field needs them.
    {"112, lines without quotes, all refused alike",
     {{{"IN.TXT", "A,,,Ito,Ken\r\nB,,,\"Sato, Jiro\"\r\nC,,,Kato\r\n"}}},
     {"/PIN.TXT", "/AOUT"},
     112,
     "ruzuda: IN.TXT: line 1: not a QUON line: field 1 is not in double quotes (it begins with "
     "the byte 0x41 ('A'))" +
         kQuotedFieldsHint +
         "; 2 later lines are refused the same way\n"
         "ruzuda: OUT.DAT: the file this run created was left empty\n"},
    {"112, a spreadsheet's lines without their last comma",
     {{{"IN.TXT", kSpreadsheetLines + kQuonLine + kSpreadsheetLines}}},
     {"/PIN.TXT", "/AOUT"},
     112,
     "ruzuda: IN.TXT: line 1: not a QUON line: the line ends after field 5 without its comma" +
         kNoLastComma +
         "; 3 later lines are refused the same way\n"
         "ruzuda: OUT.DAT: the file this run created was left empty\n"},
    {"112, the last line without its comma, spaces after its quote and no line end",
     {{{"IN.TXT", kQuonLine + "\"A\",\"x\"  "}}},
     {"/PIN.TXT", "/AOUT"},
     112,
     "ruzuda: IN.TXT: line 2: not a QUON line: the line ends after field 2 without its comma" +
         kNoLastComma +
         "\n"
         "ruzuda: OUT.DAT: the file this run created was left empty\n"},
    // Only the lines refused as the first was are counted, a line too long
    // among them being read past.
    {"112, the later lines refused otherwise are not counted",
     {{{"IN.TXT", kQuonLine + " x\r\n" + kUnclosedField17 + "\"" +
                      std::string(std::size_t{3} << 20, 'x') + "\r\n" + "\"a\",b\r\n" + kQuonLine +
                      "\r,"}}},
     {"/PIN.TXT", "/AOUT"},
     112,
     "ruzuda: IN.TXT: line 2: not a QUON line: field 1 is not in double quotes (it begins with "
     "the byte 0x20 (' '))" +
         kQuotedFieldsHint +
         "; 1 later line is refused the same way\n"
         "ruzuda: OUT.DAT: the file this run created was left empty\n"},
    {"112, later lines too long are counted after a line too long",
     {{{"IN.TXT", "\"" + std::string(std::size_t{1} << 20, 'x') + "\",\r\n" + kQuonLine + "\"" +
                      std::string(std::size_t{2} << 20, 'y')}}},
     {"/PIN.TXT", "/AOUT"},
     112,
     "ruzuda: IN.TXT: line 1: not a QUON line: it is longer than 1048576 bytes; 1 later line is "
     "refused the same way\n"
     "ruzuda: OUT.DAT: the file this run created was left empty\n"},
    {"113, entry 5 has the letter K",
     {{{"V.DAT", ""}, {"M.DAT", comment_data_with_letter(4, 'K')}}},
     {"/AV", "/PQ", "/XM"},
     113,
     "ruzuda: M.DAT: not comment data: entry 5 begins with the byte 0x4B ('K'), not with a "
     "letter A to J\n"},
    {"113, a file of 720 bytes lacks entry 10",
     {{{"V.DAT", ""}, {"M.DAT", comment_data().substr(0, 720)}}},
     {"/AV", "/PQ", "/XM"},
     113,
     "ruzuda: M.DAT: not comment data: it is 720 bytes long and lacks entry 10 (the data is 10 "
     "entries of 80 bytes)\n"},
    {"113, an empty file lacks every entry",
     {{{"V.DAT", ""}, {"M.DAT", ""}}},
     {"/AV", "/PQ", "/XM"},
     113,
     "ruzuda: M.DAT: not comment data: it is 0 bytes long and lacks entries 1 to 10 (the data is "
     "10 entries of 80 bytes)\n"},
    {"113, a file of 401 bytes holds the letter of entry 6 and lacks the rest",
     {{{"V.DAT", ""}, {"M.DAT", comment_data().substr(0, 401)}}},
     {"/AV", "/PQ", "/XM"},
     113,
     "ruzuda: M.DAT: not comment data: it is 401 bytes long and lacks entries 7 to 10 (the data "
     "is 10 entries of 80 bytes)\n"},
    {"113, a short file whose entry 3 has the letter K",
     {{{"V.DAT", ""}, {"M.DAT", comment_data_with_letter(2, 'K').substr(0, 400)}}},
     {"/AV", "/PQ", "/XM"},
     113,
     "ruzuda: M.DAT: not comment data: entry 3 begins with the byte 0x4B ('K'), not with a "
     "letter A to J\n"},
    {"114, an interface file of 1021 bytes",
     {{{"V.DAT", ""}, {"SYD.DAT", std::string(1021, '\0')}}},
     {"/AV", "/PQ", "/HSYD"},
     114,
     "ruzuda: SYD.DAT: not an interface file: it is 1021 bytes long, not 1022\n"},
    {"114, a name that runs to the end of the block",
     {{{"V.DAT", ""}, {"SYD.DAT", kInterfaceWithoutEnd}}},
     {"/AV", "/PQ", "/HSYD"},
     114,
     "ruzuda: SYD.DAT: not an interface file: it names no file (no NUL ends the name at offset "
     "530)\n"},
    {"115, the VELM output is a full device",
     {{{"IN.TXT", times(kQuonLine, 2)}}, {}, {"FULL.DAT"}},
     {"/PIN.TXT", "/AFULL"},
     115,
     "ruzuda: FULL.DAT: cannot close the VELM file: No space left on device\n"
     "ruzuda: FULL.DAT: warning: 0 whole records were written to it before the failure; an output "
     "that is not a plain file cannot be given back\n"},
    {"115, appending: the limit falls inside the second new record",
     {{{"IN.TXT", times(kQuonLine, 2)}, {"OUT.DAT", std::string(2 * 768, 'o')}}},
     {"/PIN.TXT", "/AOUT", "/M"},
     115,
     "ruzuda: OUT.DAT: cannot close the VELM file: File too large\n"
     "ruzuda: OUT.DAT: the file was left as it was before the run\n",
     768 * 3 + 100},
    {"116, the QUON output is a full device",
     {{{"IN.DAT", times(kRecord, 2)}}, {}, {"FULL.DAT"}},
     {"/AIN", "/PFULL"},
     116,
     "ruzuda: FULL.DAT: cannot close the QUON file: No space left on device\n"
     "ruzuda: FULL.DAT: warning: 0 whole lines were written to it before the failure; an output "
     "that is not a plain file cannot be given back\n"},
    {"119, no key for the existing-data question",
     {{{"IN.DAT", kRecord}, {"OUT.DAT", kQuonLine}}},
     {"/AIN", "/POUT"},
     119,
     "ruzuda: standard input ended before the question of the QUON file that holds data was "
     "answered: Y appends to it, N overwrites it (/M or /U answers it beforehand)\n"
     "ruzuda: OUT.DAT: the file was left as it was before the run\n"},
    {"119, no key for the existing-data question of a VELM file",
     {{{"IN.TXT", kQuonLine}, {"OUT.DAT", kRecord}}},
     {"/PIN.TXT", "/AOUT"},
     119,
     "ruzuda: standard input ended before the question of the VELM file that holds data was "
     "answered: Y appends to it, N overwrites it (/M or /U answers it beforehand)\n"
     "ruzuda: OUT.DAT: the file was left as it was before the run\n"},
    {"119, no key for the question of the classification marks",
     {{{"IN.DAT", kRecord}, {"M.DAT", comment_data()}}},
     {"/AIN", "/POUT", "/XM"},
     119,
     "ruzuda: standard input ended before the question of the classification marks was answered: "
     "B transfers them unchanged, C converts them through the comment data (/B or /C answers it "
     "beforehand)\n"},
};

// The C library's words for the reasons of these cases. The Windows program
// gives the system's own message text in their place, in the language of the
// system, so for it the lines are compared up to the reason, which must be there.
constexpr std::string_view kLibraryReasons[] = {"No such file or directory", "Not a directory",
                                                "Is a directory", "File too large",
                                                "No space left on device"};

// Splits text after each newline and keeps the newline in its piece, so joining the pieces gives
// the text back and a last line without a newline still differs from one that has it. Empty text
// gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    // When no newline is left, find returns the largest value and min brings it down to the last
    // byte, so the rest becomes one piece. For "a\nb" the ends are 2 and then 3. The loop runs
    // only on text that is not empty, so size() - 1 cannot wrap around.
    const std::size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Compares standard error exactly, except for the Windows program, where only the system's reason
// at the end of a line may differ.
void expect_diagnostics(const std::string& err, const std::string& expected) {
  if (!test::testing_windows_program()) {
    EXPECT_EQ(err, expected);
    return;
  }
  const std::vector<std::string> got = lines_of(err), wanted = lines_of(expected);
  // Stops here when the counts differ, since the loop below indexes both lists by the same i. It
  // leaves only this function; the calling test goes on to its next checks.
  ASSERT_EQ(got.size(), wanted.size()) << err;
  for (std::size_t i = 0; i < got.size(); ++i) {
    // A view into wanted[i], which outlives it. It also serves as a flag: once a reason has been
    // matched the view is emptied, and no piece from lines_of is empty to begin with.
    std::string_view line = wanted[i];
    for (const std::string_view reason : kLibraryReasons) {
      // A reason counts only at the very end of the line. The rows that add words about ".DAT"
      // after it would not match here and would be compared whole, which is why they are marked
      // posix_reason and skipped for the Windows program.
      if (!line.ends_with(std::string(reason) + "\n")) continue;
      // Takes off the reason and the newline, the 1, and keeps the ": " in front. What is left,
      // such as "ruzuda: MARKS.DAT: cannot open the comment data file: ", must be the same on both
      // systems.
      const std::string_view before = line.substr(0, line.size() - reason.size() - 1);
      // The size must exceed the common part by more than one byte, as the newline alone accounts
      // for one; a line that stops after the colon without a reason fails.
      EXPECT_TRUE(got[i].starts_with(before) && got[i].size() > before.size() + 1 &&
                  got[i].ends_with("\n"))
          << got[i];
      // Emptied, the line matches none of the reasons still to come, and the exact comparison
      // after the loop is passed over.
      line = {};
    }
    // Reached with text only when the line holds no system reason at its end; such a line is the
    // program's own wording and must be equal everywhere.
    if (!line.empty()) {
      EXPECT_EQ(got[i], wanted[i]);
    }
  }
}

// The plain tests below share this name but not this class. With the prefix given at the
// instantiation, these become Cases/FailureNote, so GoogleTest keeps the two suites apart.
class FailureNote : public testing::TestWithParam<FailureCase> {};

// GoogleTest finds this by the namespace of its argument, so it must stay in the same one as
// FailureCase. Without it a failing case would be shown as the raw bytes of the struct instead of
// its label.
void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.label;
}

// One line per failure on standard error; standard output ends with the same
// framed report as ever.
TEST_P(FailureNote, NamesTheFileWhatFailedAndWhy) {
  const FailureCase& c = GetParam();
  // Asked before the setup is made, as create would otherwise try to link to /dev/full on a system
  // that may not have it.
  if (posix_only(c)) SKIP_FOR_WINDOWS_PROGRAM("a fault the Windows program cannot be given");
  TempDir dir;
  create(dir, c.setup);
  // The C library words its reasons by locale, and the table holds the English ones, so the run
  // asks for the plain locale.
  const auto run =
      run_ruzuda(dir.path(), c.args, {.file_size_limit = c.file_size_limit, .plain_locale = true});
  EXPECT_EQ(run.status, c.status);
  expect_diagnostics(run.err, c.err);
  // Only the two ends of standard output are checked, because what stands between them depends on
  // how far the run came: nothing for a file that cannot be opened, a question or redraws for a
  // later failure.
  EXPECT_TRUE(run.out.starts_with(text(BANNER))) << run.out;
  EXPECT_TRUE(run.out.ends_with(failure_report(c.status))) << run.out;
}

// The cases are numbered by their place in the table, so a row put in the middle renumbers those
// after it; the label, not the number, identifies a case.
INSTANTIATE_TEST_SUITE_P(Cases, FailureNote, testing::ValuesIn(kFailureCases));

// The file is as the note says.
TEST(FailureNote, TheCreatedFileIsEmpty) {
  // Uses the input and the limit of the row for 109, whose note claims the created file was left
  // empty; here the file itself is looked at.
  SKIP_FOR_WINDOWS_PROGRAM(test::kNoFileSizeLimitOnWindows);
  TempDir dir;
  write_file(dir.file("IN.TXT"), times(kQuonLine, 1400));
  const auto run = run_ruzuda(dir.path(), {"/PIN.TXT", "/AOUT"},
                              {.file_size_limit = 768 * 1000 + 100, .plain_locale = true});
  // An assertion, since an empty file proves something only if the run really got as far as
  // writing and failed there.
  ASSERT_EQ(run.status, 109);
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), "");
}

// One input with leftover or unusual last bytes, and what the run must say of it and count.
struct EndCase {
  const char* label;
  std::vector<std::string> args;
  // Must be the name the program arrives at from args: /AV leads to V.DAT, while /PQ.TXT holds a
  // period and stays as it is.
  std::string input_name;
  std::string input;
  // The number the success line must give, counting only what was converted: 2 * 768 + 100 = 1636
  // bytes are 2 records, and a single byte is 0.
  int records;
  // Empty when the input's end is no cause for a warning.
  std::string err;
};

// The three QUON rows draw the line between endings. "xyz" after a good line is a fragment and
// brings a warning; a final 0x1A is neither counted nor mentioned; "\"A\"," without CR LF has its
// comma, so it is converted and counted as the second line.
const EndCase kEndCases[] = {
    {"VELM input, two records and 100 bytes",
     {"/AV", "/PQ"},
     "V.DAT",
     times(kRecord, 2) + std::string(100, 'x'),
     2,
     "ruzuda: V.DAT: warning: the last 100 bytes are not a whole record and were not "
     "converted\n"},
    {"VELM input of a single byte",
     {"/AV", "/PQ"},
     "V.DAT",
     "x",
     0,
     "ruzuda: V.DAT: warning: the last byte is not a whole record and was not converted\n"},
    {"VELM input of whole records", {"/AV", "/PQ"}, "V.DAT", times(kRecord, 2), 2, ""},
    {"QUON input ending in a fragment that is no line",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     kQuonLine + "xyz",
     1,
     "ruzuda: Q.TXT: warning: the last 3 bytes are not a whole line and were not converted\n"},
    {"QUON input ending in an end-of-file mark",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     kQuonLine + "\x1a",
     1,
     ""},
    {"QUON input whose last line has no CR LF",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     kQuonLine + "\"A\",",
     2,
     ""},
};

class EndWarning : public testing::TestWithParam<EndCase> {};

void PrintTo(const EndCase& c, std::ostream* out) {
  *out << c.label;
}

// Input bytes that were not converted are a warning: the run still ends with
// the success line and status 0.
TEST_P(EndWarning, TellsOfTheBytesThatWereNotConverted) {
  const EndCase& c = GetParam();
  TempDir dir;
  write_file(dir.file(c.input_name), c.input);
  const auto run = run_ruzuda(dir.path(), c.args, {.plain_locale = true});
  EXPECT_EQ(run.status, 0);
  // Compared directly and not through expect_diagnostics, because these warnings hold no reason
  // from the system and must read the same for the Windows program.
  EXPECT_EQ(run.err, c.err);
  // The opening is checked up to the start of the progress display. The redraws after it are left
  // out, as the inputs differ in size and number of records.
  EXPECT_TRUE(run.out.starts_with(text(BANNER) + no_comment_messages() + text(kStartMessage) +
                                  progress_start()))
      << run.out;
  EXPECT_TRUE(run.out.ends_with(success_line(static_cast<std::uint64_t>(c.records)))) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, EndWarning, testing::ValuesIn(kEndCases));

// The output is replaced by a directory while the existing-data question
// waits, so that emptying it for overwriting fails.
TEST(FailureNote, AFailedReopeningIsToldAsSuch) {
  SKIP_FOR_WINDOWS_PROGRAM(test::kNoDirectoryOpenOnWindows);
  struct Case {
    std::vector<std::string> args;
    std::string input_name;
    std::string input;
    std::string err;
  };
  const Case cases[] = {
      {{"/AIN", "/POUT"},
       "IN.DAT",
       kRecord,
       "ruzuda: OUT.DAT: cannot reopen the QUON file to overwrite it: Is a directory\n"
       "ruzuda: OUT.DAT: the file was left as it was before the run\n"},
      {{"/PIN", "/AOUT"},
       "IN.DAT",
       kQuonLine,
       "ruzuda: OUT.DAT: cannot reopen the VELM file to overwrite it: Is a directory\n"
       "ruzuda: OUT.DAT: the file was left as it was before the run\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    // A fresh directory for each case is needed: the run before leaves a directory under the name
    // OUT.DAT, where the next case has to write a plain file.
    TempDir dir;
    write_file(dir.file(c.input_name), c.input);
    // The output must hold data, or the existing-data question is not asked and there is no moment
    // at which to swap the file.
    write_file(dir.file("OUT.DAT"), "old data\r\n");
    // The swap is tied to the prompt, not to a delay: the callback runs once the question has been
    // shown, when the first open has already succeeded, and the key is sent after it.
    const auto run = test::run_ruzuda_answering(
        dir.path(), c.args, text(kAppendQuestionPrompt),
        [&] {
          // The file has to go first, as a directory cannot be created over it.
          std::filesystem::remove(dir.file("OUT.DAT"));
          std::filesystem::create_directory(dir.file("OUT.DAT"));
        },
        "n", true);
    // The failed reopening ends with the same code as a failed open of that output, 102 for QUON
    // and 101 for VELM; only the words "cannot reopen" on standard error tell them apart.
    EXPECT_EQ(run.status, c.args.front() == "/AIN" ? 102 : 101);
    EXPECT_EQ(run.err, c.err);
  }
}

// A successful run says nothing on standard error; a parameter error names only
// what was refused.
TEST(FailureNote, NothingWithoutACause) {
  TempDir dir;
  write_file(dir.file("V.DAT"), kRecord);
  const auto converted = run_ruzuda(dir.path(), {"/AV", "/PQ"}, {.plain_locale = true});
  EXPECT_EQ(converted.status, 0);
  EXPECT_EQ(converted.err, "");
  // Here standard output is compared whole. The single record is the entire input, so there is
  // exactly one redraw, and it shows 100.
  EXPECT_EQ(converted.out, text(BANNER) + no_comment_messages() + text(kStartMessage) +
                               progress_start() + progress_line(100) + success_line(1));
  // /P is not given either, yet the expected text speaks only of /Z.
  const auto refused = run_ruzuda(dir.path(), {"/AV", "/Z"}, {.plain_locale = true});
  EXPECT_EQ(refused.status, 100);
  EXPECT_EQ(refused.err,
            "ruzuda: /Z: unknown option letter 'Z'; the options are /A /P /X /H /U /M /B /C\n");
}

}  // namespace
}  // namespace ruzuda

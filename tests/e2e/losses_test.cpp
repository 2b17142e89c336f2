// What the two formats force a conversion to leave out is converted as ever,
// and told once per kind on standard error, after the report, with how many
// lines or records it touched and where it was first met. Standard output
// and the exit status stay what they are.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/expected_output.h"
#include "support/sample_contacts.h"
#include "support/test_support.h"
#include "text/console_texts.h"

namespace ruzuda {
namespace {

using test::failure_report;
using test::no_comment_messages;
using test::progress_start;
using test::read_file;
using test::run_ruzuda;
using test::success_line;
using test::TempDir;
using test::text;
using test::write_file;

// Fifty-two commas separate 53 empty fields, the count that quon_line also writes. Like kKanji
// below, it has to stay above kLossCases, whose entries are built from it when the program starts,
// in the order of definition within the file.
const std::string kEmptyLine = std::string(52, ',') + "\r\n";

// A QUON line whose fields 0 to 22 hold fields[k] (quoted when not empty).
std::string quon_line(const std::vector<std::string>& fields) {
  // The content goes between the quotes as it is, with no escaping, so a case can put a bare quote
  // or broken text inside a field. A list shorter than 23 leaves the remaining fields empty;
  // entries past index 22 would be dropped.
  std::string line;
  for (std::size_t k = 0; k < 23; ++k) {
    if (k < fields.size() && !fields[k].empty()) line += "\"" + fields[k] + "\"";
    line += ",";
  }
  // The loop wrote 23 commas, one after each of fields 0 to 22; 29 more make the 52 of kEmptyLine.
  return line + std::string(29, ',') + "\r\n";
}

// A QUON line with only field k filled.
std::string line_with(std::size_t k, const std::string& content) {
  std::vector<std::string> fields(23);
  // k counts from 0 and must stay below 23, as the index is not checked. The warnings count fields
  // from 1, so line_with(3, ...) is reported as field 4 and line_with(6, ...) as field 7.
  fields[k] = content;
  return quon_line(fields);
}

// A VELM record with bytes at offset.
std::string record_with(std::size_t offset, const std::string& bytes) {
  std::string record(768, '\0');
  // As many bytes are replaced as are put in, which keeps the record at 768 bytes as long as
  // offset plus the length stays within it. Bytes reaching past the end would lengthen the record
  // and shift those after it in the same input.
  record.replace(offset, bytes.size(), bytes);
  return record;
}

// After an odd number of single bytes, a cut at an even length falls between these two bytes,
// which is how the cases check that no half character is kept.
const std::string kKanji = "\x8A\xBF";  // 漢, two bytes

std::string repeat(const std::string& unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

const std::string kMark = "\x89\xEF";  // 会, a mark text of one double-byte character

// A run of a QUON file saved with CR alone at each line's end: one line.
std::string with_cr_alone(const std::string& lines) {
  std::string out;
  for (const char c : lines) {
    if (c != '\n') out += c;
  }
  return out;
}

// The bytes of text in UTF-16, little-endian, the byte-order mark first; text
// is ASCII.
std::string utf16_little_endian(const std::string& text) {
  std::string out = "\xFF\xFE";
  for (const char c : text) out += std::string{c, '\0'};
  return out;
}

std::string utf16_big_endian(const std::string& text) {
  std::string out = "\xFE\xFF";
  for (const char c : text) out += std::string{'\0', c};
  return out;
}

const std::string kQuotedFieldsHint =
    "; every field of a QUON line that holds text stands in double quotes, and a double quote in "
    "it is never doubled";

// The warning of a line of Q.TXT that holds contacts ended by CR alone, then
// the command each system's program gives for turning them into lines.
std::string contacts_joined(int line) {
  return "ruzuda: Q.TXT: warning: 1 line holds contacts that end in CR alone, as an old Macintosh "
         "file ends its lines, and became one record (first: line " +
         std::to_string(line) +
         ", 3 contacts); a QUON file ends each line with CR LF: turn each CR alone into CR LF and "
         "convert the file again; for example with: ";
}
const std::string kCrLfCommand = "perl -pe 's/\\r(?!\\n)/\\r\\n/g' Q.TXT > Q-CRLF.TXT\n";
// ISO 8859-1 takes every byte through as it is.
const std::string kCrLfWindowsCommand =
    "powershell -Command \"[IO.File]::WriteAllText('Q-CRLF.TXT', "
    "([IO.File]::ReadAllText('Q.TXT', [Text.Encoding]::GetEncoding(28591)) -replace "
    "'\\r(?!\\n)', [Environment]::NewLine), [Text.Encoding]::GetEncoding(28591))\"\n";

// A UTF-16 file refused at its first line, and the warning with the command
// that converts it.
std::string utf16_refused(const std::string& name, const char* mark, const std::string& command) {
  return "ruzuda: " + name +
         ": line 1: not a QUON line: field 1 is not in double quotes (it begins with the byte 0x" +
         std::string(mark, 2) + ")" + kQuotedFieldsHint +
         "\n"
         "ruzuda: V.DAT: the file this run created was left empty\n"
         "ruzuda: " +
         name +
         ": warning: the file looks like UTF-16 text (line 1 begins with the byte-order mark " +
         mark + "), but a QUON file is Shift_JIS; convert it with: " + command + "\n";
}

// The Windows program's command for that.
std::string utf16_powershell(const std::string& name, const std::string& copy) {
  return "powershell -Command \"[IO.File]::WriteAllText('" + copy + "', [IO.File]::ReadAllText('" +
         name + "', [Text.Encoding]::Unicode), [Text.Encoding]::GetEncoding(932))\"";
}

struct LossCase {
  const char* label;
  std::vector<std::string> args;
  std::string input_name;
  std::string input;
  int status;
  std::uint64_t records;  // written, for the success line
  std::string err;
  // The Windows program's, where it differs: under the C locale a pipe has a
  // code page without Japanese characters, and the field shows its bytes; a
  // command that converts a file is PowerShell's.
  std::string windows_err = {};
  std::vector<std::pair<std::string, std::string>> other_files = {};
};

// gtest finds this through the namespace of LossCase, so it must stay beside the type. A failing
// case is then shown by its label instead of its raw contents.
void PrintTo(const LossCase& c, std::ostream* out) {
  *out << c.label;
}

const LossCase kLossCases[] = {
    {"a name of one letter and 16 kanji, on the second of three lines",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     kEmptyLine + line_with(3, "a" + repeat(kKanji, 16)) + line_with(3, std::string(21, 'n')),
     0,
     3,
     "ruzuda: Q.TXT: warning: 2 lines have a field longer than the VELM record keeps, cut to fit "
     "(first: line 2, field 4, 33 bytes kept as 19)\n"},
    {"a town of 45 bytes, cut by its QUON width and its range alike",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     line_with(8, std::string(45, 't')),
     0,
     1,
     "ruzuda: Q.TXT: warning: 1 line has a field longer than the VELM record keeps, cut to fit "
     "(first: line 1, field 9, 45 bytes kept as 40)\n"},
    {"a telephone number of 13 digits and dashes",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     line_with(18, "(03)1234-567890"),
     0,
     1,
     "ruzuda: Q.TXT: warning: 1 line has a field longer than the VELM record keeps, cut to fit "
     "(first: line 1, field 19, 15 bytes kept as 12)\n"},
    {"fields that just fit: a full name range and a full telephone range",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     quon_line(
         {"", "", "", std::string(18, 'a') + kKanji, "", "", "", "", "", "", "(03)1234-5678"}),
     0,
     1,
     ""},
    {"a Reiwa date and a Western date with slashes",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     line_with(6, "H5/1/9") + line_with(6, "R1/5/1") + line_with(6, "2019/05/01"),
     0,
     3,
     "ruzuda: Q.TXT: warning: 2 lines have a date in no form the VELM file takes, copied as its "
     "first six bytes (first: line 2, field 7, \"R1/5/1\" kept as \"R1/5/1\")\n"},
    {"dates in the forms the record takes: eight digits, six digits, none",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     line_with(6, "19931127") + line_with(6, "931127") + kEmptyLine + line_with(6, "'93/11/27"),
     0,
     4,
     ""},
    // The output is given back, so nothing of it had a loss.
    {"a cut field and a copied date on one line, then a refused line",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     quon_line({"", "", "", std::string(25, 'a'), "", "", "2019/05/01"}) + "bad\r\n",
     112,
     1,
     "ruzuda: Q.TXT: line 2: not a QUON line: field 1 is not in double quotes (it begins with the "
     "byte 0x62 ('b'))" +
         kQuotedFieldsHint +
         "\n"
         "ruzuda: V.DAT: the file this run created was left empty\n"},
    {"marks that are no letters, without comment data",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     line_with(0, "A") + line_with(0, kMark) + kEmptyLine + line_with(0, "a") + line_with(0, "J"),
     0,
     5,
     "ruzuda: Q.TXT: warning: 2 lines have a classification mark that is no letter A to J, "
     "written as no mark (first: line 2, field 1, \"会\"); /C with comment data that has the mark "
     "keeps it\n",
     "ruzuda: Q.TXT: warning: 2 lines have a classification mark that is no letter A to J, "
     "written as no mark (first: line 2, field 1, \"\\x89\\xEF\"); /C with comment data that has "
     "the mark keeps it\n"},
    {"a mark that is no letter, with comment data and /B",
     {"/PQ.TXT", "/AV", "/XM", "/B"},
     "Q.TXT",
     line_with(0, "B") + line_with(0, "m3"),
     0,
     2,
     "ruzuda: Q.TXT: warning: 1 line has a classification mark that is no letter A to J, written "
     "as no mark (first: line 2, field 1, \"m3\"); /C with comment data that has the mark keeps "
     "it\n",
     {},
     {{"M.DAT", test::comment_data()}}},
    // The entries' texts are m0 to m9: m3 and a lone m match, A matches none
    // and is a letter all the same.
    {"marks that no entry of the comment data has, with /C",
     {"/PQ.TXT", "/AV", "/XM", "/C"},
     "Q.TXT",
     line_with(0, "m3") + line_with(0, "A") + line_with(0, "zz") + line_with(0, "m") +
         line_with(0, kMark),
     0,
     5,
     "ruzuda: Q.TXT: warning: 2 lines have a classification mark that no entry of the comment "
     "data has, written as no mark (first: line 3, field 1, \"zz\"); comment data with an entry "
     "for the mark keeps it\n",
     {},
     {{"M.DAT", test::comment_data()}}},
    {"text in fields 2, 12 and 23 and after the 23rd",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     line_with(3, "Ito") + line_with(1, "x") + line_with(11, "y") + line_with(22, "z") +
         std::string(23, ',') + "\"w\"," + std::string(28, ',') + "\r\n" + std::string(30, ',') +
         "v,\r\n",
     0,
     6,
     "ruzuda: Q.TXT: warning: 5 lines have text in a field that the VELM record has no place for, "
     "left out (first: line 2, field 2)\n"},
    {"fields after the 23rd that are empty, and no trailing fields at all",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     std::string(30, ',') + "\"\",\"\"  ,\r\n" + std::string(23, ',') + "\r\n" +
         std::string(23, ','),
     0,
     3,
     ""},
    {"an old Macintosh file: three contacts end in CR alone",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     with_cr_alone(line_with(3, "Ito") + line_with(3, "Sato") + line_with(3, "Kato")),
     0,
     1,
     contacts_joined(1) + kCrLfCommand,
     contacts_joined(1) + kCrLfWindowsCommand},
    {"lines of few fields, each ended by CR alone, after a whole line",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     line_with(3, "Ito") + "\"A\",,,\"Sato\",\r\"B\",,,\"Kato\",\r\r,,,\"Abe\",\r\n",
     0,
     2,
     contacts_joined(2) + kCrLfCommand,
     contacts_joined(2) + kCrLfWindowsCommand},
    {"blank lines become empty records; a line of empty fields is a contact",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     line_with(3, "Ito") + "\r\n" + kEmptyLine + "\n" + "\r\r\n" + line_with(3, "Sato"),
     0,
     6,
     "ruzuda: Q.TXT: warning: 3 lines are blank and were written as 3 empty records (first: line "
     "2); every line of a QUON file is a contact, a header row as well\n"},
    {"a field with doubled quotes, as a spreadsheet writes them",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     line_with(3, "Ito") +
         line_with(
             12, "\x89\xEF\x94\xEF\"\"3,000\x89\x7E\"\"\x8E\xF3\x97\xCC") +  // 会費""3,000円""受領
         line_with(3, "a\"b") +
         line_with(14, "\"\"x"),
     0,
     4,
     "ruzuda: Q.TXT: warning: 2 lines have a field with doubled quotes, stored with them (first: "
     "line 2, field 13); a QUON field stands in double quotes and holds a double quote as it is, "
     "never doubled as a spreadsheet doubles it\n"},
    {"UTF-16 text, little-endian",
     {"/PU.TXT", "/AV"},
     "U.TXT",
     utf16_little_endian(line_with(3, "Ito") + line_with(3, "Sato")),
     112,
     0,
     utf16_refused("U.TXT", "FF FE", "iconv -f UTF-16 -t CP932 U.TXT > U-SJIS.TXT"),
     utf16_refused("U.TXT", "FF FE", utf16_powershell("U.TXT", "U-SJIS.TXT"))},
    {"UTF-16 text, big-endian",
     {"/Pmy list", "/AV"},
     "my list.DAT",
     utf16_big_endian(line_with(3, "Ito")),
     112,
     0,
     utf16_refused("my list.DAT", "FE FF",
                   "iconv -f UTF-16 -t CP932 'my list.DAT' > 'my list-SJIS.DAT'"),
     utf16_refused("my list.DAT", "FE FF", utf16_powershell("my list.DAT", "my list-SJIS.DAT"))},
    {"a VELM name holding a quote and a comma, in the second record",
     {"/AV", "/PQ"},
     "V.DAT",
     record_with(0, "Ito") + record_with(0, "a\",b") + record_with(20, "x\",y"),
     0,
     3,
     "ruzuda: V.DAT: warning: 2 records have a field that its QUON line does not read back as it "
     "is (first: record 2, field 4, 4 bytes: a double quote and a comma in it end it early; "
     "reading the QUON file back stops at this line with 112)\n"},
    {"a VELM name holding quotes and a comma that read back as two fields",
     {"/AV", "/PQ"},
     "V.DAT",
     record_with(0, "a\",\"b"),
     0,
     1,
     "ruzuda: V.DAT: warning: 1 record has a field that its QUON line does not read back as it is "
     "(first: record 1, field 4, 5 bytes: a double quote and a comma in it end it early; reading "
     "the QUON file back takes this line into other fields)\n"},
    {"a VELM town holding a line feed",
     {"/AV", "/PQ"},
     "V.DAT",
     record_with(46, "a\nb"),
     0,
     1,
     "ruzuda: V.DAT: warning: 1 record has a field that its QUON line does not read back as it "
     "is (first: record 1, field 9, 3 bytes: a line feed in it ends the line; reading the QUON "
     "file back stops at this line with 112)\n"},
    {"a VELM name ending in a quote and a space",
     {"/AV", "/PQ"},
     "V.DAT",
     record_with(0, "ab\" "),
     0,
     1,
     "ruzuda: V.DAT: warning: 1 record has a field that its QUON line does not read back as it "
     "is (first: record 1, field 4, 4 bytes: a double quote at its end makes the closing quote "
     "part of it; reading the QUON file back stops at this line with 112)\n"},
    {"VELM fields with quotes, commas and a CR that read back",
     {"/AV", "/PQ"},
     "V.DAT",
     record_with(0, "a\"b") + record_with(0, "a,\"b\"c") + record_with(46, "a\rb"),
     0,
     3,
     ""},
    {"UTF-8 text with a byte-order mark",
     {"/PU.TXT", "/AV"},
     "U.TXT",
     "\xEF\xBB\xBF" + line_with(3, "\xE4\xBC\x8A\xE8\x97\xA4"),
     112,
     0,
     "ruzuda: U.TXT: line 1: not a QUON line: field 1 is not in double quotes (it begins with the "
     "byte 0xEF)" +
         kQuotedFieldsHint +
         "\n"
         "ruzuda: V.DAT: the file this run created was left empty\n"
         "ruzuda: U.TXT: warning: the file looks like UTF-8 text (line 1 begins with a byte-order "
         "mark), but a QUON file is Shift_JIS; convert it with: tail -c +4 U.TXT | iconv -f UTF-8 "
         "-t CP932 > U-SJIS.TXT\n",
     // PowerShell drops the byte-order mark itself.
     "ruzuda: U.TXT: line 1: not a QUON line: field 1 is not in double quotes (it begins with the "
     "byte 0xEF)" +
         kQuotedFieldsHint +
         "\n"
         "ruzuda: V.DAT: the file this run created was left empty\n"
         "ruzuda: U.TXT: warning: the file looks like UTF-8 text (line 1 begins with a byte-order "
         "mark), but a QUON file is Shift_JIS; convert it with: powershell -Command "
         "\"[IO.File]::WriteAllText('U-SJIS.TXT', "
         "[IO.File]::ReadAllText('U.TXT', [Text.Encoding]::UTF8), "
         "[Text.Encoding]::GetEncoding(932))\"\n"},
    {"UTF-8 text that ends at its first line, as iconv makes it",
     {"/PU.TXT", "/AV"},
     "U.TXT",
     line_with(3, "\xE3\x81\x82") + kEmptyLine,
     112,
     0,
     "ruzuda: U.TXT: line 1: not a QUON line: field 4 has no closing quote followed by a "
     "comma\n"
     "ruzuda: V.DAT: the file this run created was left empty\n"
     "ruzuda: U.TXT: warning: the file looks like UTF-8 text (line 1, byte 5: a UTF-8 sequence "
     "of 3 bytes), but a QUON file is Shift_JIS; convert it with: iconv -f UTF-8 -t CP932 "
     "U.TXT > U-SJIS.TXT\n",
     "ruzuda: U.TXT: line 1: not a QUON line: field 4 has no closing quote followed by a "
     "comma\n"
     "ruzuda: V.DAT: the file this run created was left empty\n"
     "ruzuda: U.TXT: warning: the file looks like UTF-8 text (line 1, byte 5: a UTF-8 sequence "
     "of 3 bytes), but a QUON file is Shift_JIS; convert it with: powershell -Command "
     "\"[IO.File]::WriteAllText('U-SJIS.TXT', "
     "[IO.File]::ReadAllText('U.TXT', [Text.Encoding]::UTF8), "
     "[Text.Encoding]::GetEncoding(932))\"\n"},
    {"UTF-8 text that converts: two-byte sequences in a name",
     {"/PU", "/AV"},
     "U.DAT",
     kEmptyLine + line_with(3, "Jos\xC3\xA9") + kEmptyLine,
     0,
     3,
     "ruzuda: U.DAT: warning: the file looks like UTF-8 text (line 2, byte 8: a UTF-8 "
     "sequence of 2 bytes), but a QUON file is Shift_JIS; convert it with: iconv -f UTF-8 -t "
     "CP932 U.DAT > U-SJIS.DAT\n",
     "ruzuda: U.DAT: warning: the file looks like UTF-8 text (line 2, byte 8: a UTF-8 "
     "sequence of 2 bytes), but a QUON file is Shift_JIS; convert it with: powershell -Command "
     "\"[IO.File]::WriteAllText('U-SJIS.DAT', "
     "[IO.File]::ReadAllText('U.DAT', [Text.Encoding]::UTF8), "
     "[Text.Encoding]::GetEncoding(932))\"\n"},
    {"UTF-8 text under a name the shell must be given in quotes",
     {"/Pmy list.txt", "/AV"},
     "my list.txt",
     line_with(3, "Jos\xC3\xA9"),
     0,
     1,
     "ruzuda: my list.txt: warning: the file looks like UTF-8 text (line 1, byte 8: a UTF-8 "
     "sequence of 2 bytes), but a QUON file is Shift_JIS; convert it with: iconv -f UTF-8 -t "
     "CP932 'my list.txt' > 'my list-SJIS.txt'\n",
     "ruzuda: my list.txt: warning: the file looks like UTF-8 text (line 1, byte 8: a UTF-8 "
     "sequence of 2 bytes), but a QUON file is Shift_JIS; convert it with: powershell -Command "
     "\"[IO.File]::WriteAllText('my list-SJIS.txt', "
     "[IO.File]::ReadAllText('my list.txt', [Text.Encoding]::UTF8), "
     "[Text.Encoding]::GetEncoding(932))\"\n"},
    {"a date of a full-width letter, shown as the letter",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     line_with(6, "\x82\x71\"5/1/1"),
     0,
     1,
     "ruzuda: Q.TXT: warning: 1 line has a date in no form the VELM file takes, copied as its "
     "first six bytes (first: line 1, field 7, \"Ｒ\\x225/1/1\" kept as \"Ｒ\\x225/1\")\n",
     "ruzuda: Q.TXT: warning: 1 line has a date in no form the VELM file takes, copied as its "
     "first six bytes (first: line 1, field 7, \"\\x82\\x71\\x225/1/1\" kept as "
     "\"\\x82\\x71\\x225/1\")\n"},
    // The six bytes kept end in the first byte of 明, which is no character.
    {"a date cut in the middle of a character",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     line_with(6, "123\x95\x73\x96\xBE"),
     0,
     1,
     "ruzuda: Q.TXT: warning: 1 line has a date in no form the VELM file takes, copied as its "
     "first six bytes (first: line 1, field 7, \"123不明\" kept as \"123不\\x96\")\n",
     "ruzuda: Q.TXT: warning: 1 line has a date in no form the VELM file takes, copied as its "
     "first six bytes (first: line 1, field 7, \"123\\x95\\x73\\x96\\xBE\" kept as "
     "\"123\\x95\\x73\\x96\")\n"},
    {"Shift_JIS text: kanji and half-width katakana",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     line_with(3, "\x88\xC9\x93\xA1") + line_with(5, "\xC0\xC5\xB6 \xD0\xBB\xB7"),
     0,
     2,
     ""},
    {"a name of UTF-8 bytes after a line of Shift_JIS",
     {"/PQ.TXT", "/AV"},
     "Q.TXT",
     line_with(3, "\x88\xC9\x93\xA1") + line_with(3, "Jos\xC3\xA9"),
     0,
     2,
     ""},
};

// The plain TEST cases below share this name but not this class. The instantiation prefix
// registers the parameterized ones as Cases/LossWarning, so gtest sees two separate suites.
class LossWarning : public testing::TestWithParam<LossCase> {};

TEST_P(LossWarning, IsToldOnceWithItsCountAndFirstPlace) {
  const LossCase& c = GetParam();
  TempDir dir;
  write_file(dir.file(c.input_name), c.input);
  for (const auto& [name, bytes] : c.other_files) write_file(dir.file(name), bytes);
  const auto run = run_ruzuda(dir.path(), c.args, {.plain_locale = true});
  EXPECT_EQ(run.status, c.status);
  const bool windows = test::testing_windows_program() && !c.windows_err.empty();
  EXPECT_EQ(run.err, windows ? c.windows_err : c.err);
  const std::string start =
      c.other_files.empty() ? text(BANNER) + no_comment_messages() : text(BANNER);
  EXPECT_TRUE(run.out.starts_with(start)) << run.out;
  EXPECT_NE(run.out.find(text(kStartMessage) + progress_start()), std::string::npos) << run.out;
  const std::string end = c.status == 0 ? success_line(c.records) : failure_report(c.status);
  EXPECT_TRUE(run.out.ends_with(end)) << run.out;
}

// Whether the input must stay first in the file: the signs of another
// character set are looked for in the first lines only.
bool stays_first(const LossCase& c) {
  return c.err.find("looks like UTF") != std::string::npos;
}

// The same input after (or, to keep its mark first, before) contacts that
// lose nothing, enough of them to be shared out in pieces among threads: on
// threads the run says and writes exactly what it says and writes on one
// processor, where the cases above pin the words down.
TEST_P(LossWarning, IsTheSameOnThreads) {
  SKIP_FOR_WINDOWS_PROGRAM("one processor is a POSIX affinity");
  const LossCase& c = GetParam();
  const bool velm_input = c.args.front().starts_with("/A");
  const std::string others = velm_input ? test::velm_records(6000) : test::quon_lines(12000);
  const std::string input = stays_first(c) ? c.input + others : others + c.input;
  std::string outputs[2];
  std::string errs[2];
  int statuses[2] = {};
  for (const bool one_processor : {true, false}) {
    TempDir dir;
    write_file(dir.file(c.input_name), input);
    for (const auto& [name, bytes] : c.other_files) write_file(dir.file(name), bytes);
    const auto run =
        run_ruzuda(dir.path(), c.args, {.plain_locale = true, .one_processor = one_processor});
    const std::string output = velm_input ? "Q.DAT" : "V.DAT";
    outputs[one_processor] =
        std::filesystem::exists(dir.file(output)) ? read_file(dir.file(output)) : "";
    errs[one_processor] = run.err;
    statuses[one_processor] = run.status;
  }
  EXPECT_EQ(statuses[0], c.status);
  EXPECT_EQ(statuses[1], statuses[0]);
  EXPECT_EQ(errs[0], errs[1]);
  EXPECT_EQ(errs[1].empty(), c.err.empty()) << errs[1];
  EXPECT_TRUE(outputs[0] == outputs[1]) << "the output files differ";
}

// The cases are numbered by their place in the array, so a row inserted in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(Cases, LossWarning, testing::ValuesIn(kLossCases));

// The warnings change nothing in what is written: the cut name, the copied
// date and the converted telephone number are what the conversion rules make.
TEST(LossWarning, TheRecordIsWhatTheRulesMake) {
  TempDir dir;
  write_file(dir.file("Q.TXT"), quon_line({"", "", "", "a" + repeat(kKanji, 16), "", "",
                                           "2019/05/01", "", "", "", "(03)1234-567890"}));
  const auto run = run_ruzuda(dir.path(), {"/PQ.TXT", "/AV"}, {.plain_locale = true});
  EXPECT_EQ(run.status, 0);
  // Starting from zeros and comparing the whole record also catches any byte written outside the
  // three filled ranges.
  std::string expected(768, '\0');
  // Nine whole kanji after the letter fill 19 bytes; the twentieth byte of the range stays zero.
  expected.replace(0, 19, "a" + repeat(kKanji, 9));
  // The opening parenthesis goes and the closing one becomes a dash, giving 03-1234-567890, of
  // which the first 12 bytes fit.
  expected.replace(126, 12, "03-1234-5678");
  // The first six bytes of 2019/05/01, copied without regard to their meaning.
  expected.replace(182, 6, "2019/0");
  EXPECT_EQ(read_file(dir.file("V.DAT")), expected);
}

// The line the warning points at is the one that does not read back.
TEST(LossWarning, TheQuonLineIsWrittenAsEver) {
  TempDir dir;
  write_file(dir.file("V.DAT"), record_with(0, "a\",b"));
  const auto run = run_ruzuda(dir.path(), {"/AV", "/PQ"}, {.plain_locale = true});
  EXPECT_EQ(run.status, 0);
  // The name's own quote and comma are written unescaped. With 3 commas before the field, 1
  // inside, 1 after and 48 more, the line has 53 instead of 52, so a reader finds the field ended
  // after the letter a.
  EXPECT_EQ(read_file(dir.file("Q.DAT")), ",,,\"a\",b\"," + std::string(48, ',') + "\r\n");
}

// After a refused line the rest of a plain file is read for the count of the
// later lines refused the same way, on one thread and on several alike; the
// records written before it are given back all the same. A FIFO is not read
// on: its writer could hold it open.
TEST(LaterRefusals, AreCountedToTheEndOfAPlainFile) {
  std::string later = test::quon_lines(9000);
  // Every 300th line of the rest is refused the same way, and some otherwise.
  int alike = 0;
  std::string refused_later;
  std::size_t start = 0;
  for (int k = 0; start < later.size(); ++k) {
    const std::size_t end = later.find('\n', start) + 1;
    std::string line = later.substr(start, end - start);
    if (k % 300 == 0) {
      line = "y" + line;
      ++alike;
    } else if (k % 301 == 0) {
      line = ",\"unclosed\r\n";
    }
    refused_later += line;
    start = end;
  }
  const std::string input = test::quon_lines(6000) + "x,\r\n" + refused_later;
  const std::string note =
      "ruzuda: IN.TXT: line 6001: not a QUON line: field 1 is not in double quotes (it begins with "
      "the byte 0x78 ('x'))" +
      kQuotedFieldsHint + "; " + std::to_string(alike) +
      " later lines are refused the same way\n"
      "ruzuda: V.DAT: the file this run created was left empty\n";
  for (const bool one_processor : {true, false}) {
    SCOPED_TRACE(one_processor ? "one thread" : "threads");
    TempDir dir;
    write_file(dir.file("IN.TXT"), input);
    const auto run = run_ruzuda(dir.path(), {"/PIN.TXT", "/AV"},
                                {.plain_locale = true, .one_processor = one_processor});
    EXPECT_EQ(run.status, 112);
    EXPECT_EQ(run.err, note);
    EXPECT_EQ(read_file(dir.file("V.DAT")), "");
  }
}

TEST(LaterRefusals, AreNotCountedInAFifo) {
  SKIP_FOR_WINDOWS_PROGRAM("FIFOs of POSIX");
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("IN.TXT").c_str(), 0600), 0);
  // Small enough for the FIFO to hold it whole, whenever the program reads.
  const std::string input = line_with(3, "Ito") + "x\r\n" + "y\r\n";
  std::thread writer([&] {
    const int fd = open(dir.file("IN.TXT").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);
  });
  const auto run = run_ruzuda(dir.path(), {"/PIN.TXT", "/AV"}, {.plain_locale = true});
  writer.join();
  EXPECT_EQ(run.status, 112);
  EXPECT_EQ(run.err,
            "ruzuda: IN.TXT: line 2: not a QUON line: field 1 is not in double quotes (it begins "
            "with the byte 0x78 ('x'))" +
                kQuotedFieldsHint +
                "\n"
                "ruzuda: V.DAT: the file this run created was left empty\n");
}

// Reads what the FIFO at path gives until it has at least bytes of it, then
// goes away, so that the writer's next write fails.
void read_then_leave(const std::string& path, std::size_t bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<char> chunk(65536);
  for (std::size_t got = 0; got < bytes;) {
    const ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
}

// An output that is no plain file keeps what was written to it when a write
// fails, and then the warnings count only the units written, on one thread
// and on several: the same words as a run over just those units. The reader
// of the FIFO goes away well past the first flush.
TEST(LossWarning, AfterAWriteFailureCountOnlyTheUnitsWritten) {
  SKIP_FOR_WINDOWS_PROGRAM("FIFOs of POSIX");
  std::string lines;
  for (int k = 0; k < 4000; ++k) {
    // Names cut to fit, and now and then a date the record does not take, a
    // mark that is no letter or a blank line.
    if (k % 3 == 0) {
      lines += line_with(3, std::string(21 + k % 5, 'n'));
    } else if (k % 7 == 0) {
      lines += line_with(6, "2019/05/01");
    } else if (k % 11 == 0) {
      lines += line_with(0, "z");
    } else if (k % 13 == 0) {
      lines += "\r\n";
    } else {
      lines += line_with(4, "kept");
    }
  }
  std::string records;
  for (int k = 0; k < 50000; ++k) {
    // Names whose quote and comma end them early when read back.
    records += record_with(0, k % 4 == 0 ? "a\",b" : "plain");
  }
  struct Side {
    const char* label;
    std::vector<std::string> args;
    std::string input;
    bool velm_input;
    const char* kind;
  };
  const Side sides[] = {
      {"QUON to VELM", {"/PIN.TXT", "/AOUT.DAT"}, lines, false, "records"},
      {"VELM to QUON", {"/AIN.TXT", "/POUT.DAT"}, records, true, "lines"},
  };
  const std::regex written("OUT.DAT: warning: ([0-9]+) whole (records|lines) were written");
  for (const Side& side : sides) {
    for (const bool one_processor : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << side.label << (one_processor ? ", one thread" : ", threads"));
      TempDir dir;
      write_file(dir.file("IN.TXT"), side.input);
      ASSERT_EQ(mkfifo(dir.file("OUT.DAT").c_str(), 0600), 0);
      std::thread reader([&] { read_then_leave(dir.file("OUT.DAT"), 1'500'000); });
      const auto run =
          run_ruzuda(dir.path(), side.args, {.plain_locale = true, .one_processor = one_processor});
      reader.join();
      ASSERT_NE(run.status, 0) << run.err;
      std::smatch found;
      ASSERT_TRUE(std::regex_search(run.err, found, written)) << run.err;
      const std::size_t count = std::stoul(found[1]);
      EXPECT_EQ(found[2], side.kind);
      // The input of just the units written.
      std::size_t end = 0;
      if (side.velm_input) {
        end = count * 768;
      } else {
        for (std::size_t k = 0; k < count; ++k) end = side.input.find('\n', end) + 1;
      }
      ASSERT_GT(count, 1000u);
      ASSERT_LT(end, side.input.size());
      TempDir just_written;
      write_file(just_written.file("IN.TXT"), side.input.substr(0, end));
      const auto reference = run_ruzuda(just_written.path(), side.args, {.plain_locale = true});
      ASSERT_EQ(reference.status, 0);
      ASSERT_NE(reference.err, "");
      EXPECT_TRUE(run.err.ends_with(reference.err))
          << run.err << "\nshould end with the warnings of the units written:\n"
          << reference.err;
    }
  }
}

// The examples and the generated contacts of the benchmarks convert both
// ways, their marks as they are or through their comment data, without a
// word on standard error; so do the QUON lines made of them.
TEST(LossWarning, NoneForTheExamplesAndTheGeneratedContacts) {
  const std::string source = RUZUDA_SOURCE_DIR;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"QUON01.DAT", source + "/examples/QUON01.DAT"},
      {"VELM01.DAT", source + "/examples/VELM01.DAT"},
      {"VELM@MRK.DAT", source + "/examples/VELM@MRK.DAT"},
      {"C.QUON", source + "/bench/fixtures/contacts.quon"},
      {"C.VELM", source + "/bench/fixtures/contacts.velm"},
      {"M.DAT", source + "/bench/fixtures/marks.dat"},
  };
  const std::vector<std::vector<std::string>> runs = {
      {"/PQUON01.DAT", "/AOUT.DAT", "/B"},
      {"/PQUON01.DAT", "/AOUT.DAT", "/XVELM@MRK.DAT", "/C"},
      {"/AVELM01.DAT", "/POUT.TXT", "/B"},
      {"/AVELM01.DAT", "/POUT.TXT", "/XVELM@MRK.DAT", "/C"},
      {"/POUT.TXT", "/AOUT.DAT", "/XVELM@MRK.DAT", "/C"},
      {"/PC.QUON", "/AOUT.DAT", "/B"},
      {"/PC.QUON", "/AOUT.DAT", "/XM", "/C"},
      {"/AC.VELM", "/POUT.TXT", "/XM", "/C"},
      {"/POUT.TXT", "/AOUT.DAT", "/XM", "/C"},
  };
  TempDir dir;
  for (const auto& [name, path] : files) write_file(dir.file(name), read_file(path));
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::vector<std::string> overwriting = args;
    overwriting.push_back("/U");
    const auto run = run_ruzuda(dir.path(), overwriting, {.plain_locale = true});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace ruzuda

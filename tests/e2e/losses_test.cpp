// What the two formats force a conversion to leave out is converted as ever,
// and told once per kind on standard error, after the report, with how many
// lines or records it touched and where it was first met. Standard output
// and the exit status stay what they are.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "support/expected_output.h"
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

const std::string kEmptyLine = std::string(52, ',') + "\r\n";

// A QUON line whose fields 0 to 22 hold fields[k] (quoted when not empty).
std::string quon_line(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t k = 0; k < 23; ++k) {
    if (k < fields.size() && !fields[k].empty()) line += "\"" + fields[k] + "\"";
    line += ",";
  }
  return line + std::string(29, ',') + "\r\n";
}

// A QUON line with only field k filled.
std::string line_with(std::size_t k, const std::string& content) {
  std::vector<std::string> fields(23);
  fields[k] = content;
  return quon_line(fields);
}

// A VELM record with bytes at offset.
std::string record_with(std::size_t offset, const std::string& bytes) {
  std::string record(768, '\0');
  record.replace(offset, bytes.size(), bytes);
  return record;
}

const std::string kKanji = "\x8A\xBF";  // 漢, two bytes

std::string repeat(const std::string& unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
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
  // code page without Japanese characters, and the field shows its bytes; the
  // command that converts a UTF-8 file is PowerShell's.
  std::string windows_err = {};
};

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
     "ruzuda: Q.TXT: line 2: not a QUON line: field 1 begins with the byte 0x62 ('b'), not "
     "with a quote or a comma\n"
     "ruzuda: V.DAT: the file this run created was left empty\n"},
    {"a VELM name holding a quote and a comma, in the second record",
     {"/AV", "/PQ"},
     "V.DAT",
     record_with(0, "Ito") + record_with(0, "a\",b") + record_with(20, "x\",y"),
     0,
     3,
     "ruzuda: V.DAT: warning: 2 records have a field that its QUON line does not read back as it "
     "is (first: record 2, field 4, 4 bytes: a double quote and a comma in it end it early)\n"},
    {"a VELM town holding a line feed",
     {"/AV", "/PQ"},
     "V.DAT",
     record_with(46, "a\nb"),
     0,
     1,
     "ruzuda: V.DAT: warning: 1 record has a field that its QUON line does not read back as it "
     "is (first: record 1, field 9, 3 bytes: a line feed in it ends the line)\n"},
    {"a VELM name ending in a quote and a space",
     {"/AV", "/PQ"},
     "V.DAT",
     record_with(0, "ab\" "),
     0,
     1,
     "ruzuda: V.DAT: warning: 1 record has a field that its QUON line does not read back as it "
     "is (first: record 1, field 4, 4 bytes: a double quote at its end makes the closing quote "
     "part of it)\n"},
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
     "ruzuda: U.TXT: line 1: not a QUON line: field 1 begins with the byte 0xEF, not with a "
     "quote or a comma\n"
     "ruzuda: V.DAT: the file this run created was left empty\n"
     "ruzuda: U.TXT: warning: the file looks like UTF-8 text (line 1 begins with a byte-order "
     "mark), but a QUON file is Shift_JIS; convert it with: tail -c +4 U.TXT | iconv -f UTF-8 "
     "-t CP932 > U-SJIS.TXT\n",
     // PowerShell drops the byte-order mark itself.
     "ruzuda: U.TXT: line 1: not a QUON line: field 1 begins with the byte 0xEF, not with a "
     "quote or a comma\n"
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

class LossWarning : public testing::TestWithParam<LossCase> {};

TEST_P(LossWarning, IsToldOnceWithItsCountAndFirstPlace) {
  const LossCase& c = GetParam();
  TempDir dir;
  write_file(dir.file(c.input_name), c.input);
  const auto run = run_ruzuda(dir.path(), c.args, {.plain_locale = true});
  EXPECT_EQ(run.status, c.status);
  const bool windows = test::testing_windows_program() && !c.windows_err.empty();
  EXPECT_EQ(run.err, windows ? c.windows_err : c.err);
  EXPECT_TRUE(run.out.starts_with(text(BANNER) + no_comment_messages() + text(kStartMessage) +
                                  progress_start()))
      << run.out;
  const std::string end = c.status == 0 ? success_line(c.records) : failure_report(c.status);
  EXPECT_TRUE(run.out.ends_with(end)) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, LossWarning, testing::ValuesIn(kLossCases));

// The warnings change nothing in what is written: the cut name, the copied
// date and the converted telephone number are what the conversion rules make.
TEST(LossWarning, TheRecordIsWhatTheRulesMake) {
  TempDir dir;
  write_file(dir.file("Q.TXT"), quon_line({"", "", "", "a" + repeat(kKanji, 16), "", "",
                                           "2019/05/01", "", "", "", "(03)1234-567890"}));
  const auto run = run_ruzuda(dir.path(), {"/PQ.TXT", "/AV"}, {.plain_locale = true});
  EXPECT_EQ(run.status, 0);
  std::string expected(768, '\0');
  expected.replace(0, 19, "a" + repeat(kKanji, 9));
  expected.replace(126, 12, "03-1234-5678");
  expected.replace(182, 6, "2019/0");
  EXPECT_EQ(read_file(dir.file("V.DAT")), expected);
}

// The line the warning points at is the one that does not read back.
TEST(LossWarning, TheQuonLineIsWrittenAsEver) {
  TempDir dir;
  write_file(dir.file("V.DAT"), record_with(0, "a\",b"));
  const auto run = run_ruzuda(dir.path(), {"/AV", "/PQ"}, {.plain_locale = true});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(dir.file("Q.DAT")), ",,,\"a\",b\"," + std::string(48, ',') + "\r\n");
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
    // Names cut to fit, and now and then a date the record does not take.
    lines += k % 3 == 0 ? line_with(3, std::string(21 + k % 5, 'n'))
                        : (k % 7 == 0 ? line_with(6, "2019/05/01") : line_with(4, "kept"));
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

// The examples convert both ways without a word on standard error.
TEST(LossWarning, NoneForTheExamples) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/PQUON01.DAT", "/AOUT.DAT", "/B"},
        std::vector<std::string>{"/AVELM01.DAT", "/POUT.TXT", "/B"}}) {
    SCOPED_TRACE(args.front());
    TempDir dir;
    for (const char* name : {"QUON01.DAT", "VELM01.DAT"}) {
      write_file(dir.file(name), read_file(std::string(RUZUDA_SOURCE_DIR) + "/examples/" + name));
    }
    const auto run = run_ruzuda(dir.path(), args, {.plain_locale = true});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace ruzuda

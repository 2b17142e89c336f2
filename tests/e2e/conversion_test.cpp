// Whole runs in both directions: every byte of the output file and of
// standard output, the count and the failure codes of the loops.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/expected_output.h"
#include "support/test_support.h"
#include "text/console_texts.h"

namespace ruzuda {
namespace {

using test::failure_report;
using test::no_comment_messages;
using test::progress_line;
using test::progress_start;
using test::read_file;
using test::run_ruzuda;
using test::shown_percent;
using test::success_line;
using test::TempDir;
using test::text;
using test::write_file;

// Standard output of a run without comment data whose output file was empty:
// the preparation messages, the saved cursor, one redraw per record, the end.
std::string run_output(const std::vector<int>& percents, const std::string& tail) {
  // Compared with the whole of standard output, so one redraw too many or too few fails the test.
  // With no percentages, the tail follows the saved cursor directly.
  std::string out = text(BANNER) + no_comment_messages() + text(kStartMessage) + progress_start();
  for (int percent : percents) out += progress_line(percent);
  return out + tail;
}

// Starts from 768 zero bytes and overwrites ranges in the order given. The size stays 768 only
// while offset plus length is at most 768: a range that runs past the end would lengthen the
// record.
std::string record_with(std::initializer_list<std::pair<size_t, std::string>> ranges) {
  std::string record(768, '\0');
  for (const auto& [offset, bytes] : ranges) record.replace(offset, bytes.size(), bytes);
  return record;
}

// 52 commas and CR LF make 54 bytes, the size the percentages of the malformed-line test count on.
const std::string kEmptyLine = std::string(52, ',') + "\r\n";

// 佐藤 (0x8d 0xb2 0x93 0xa1), 太郎 (0x91 0xbe 0x98 0x59)
const std::string kSato = "\x8d\xb2\x93\xa1";
// The last byte, 0x59, is also the ASCII letter Y, so this name has a double-byte character whose
// second half looks like plain text.
const std::string kTaro = "\x91\xbe\x98\x59";

// The telephone number fills the 12 bytes from 126 to 137, so the text at 138 touches it and would
// show up in the line if the field were read too far. Neither that text nor the one at 600 appears
// in kContactLine.
const std::string kContact = record_with({{0, kSato},
                                          {20, kTaro},
                                          {40, "123-45"},
                                          {126, "03-1234-5678"},
                                          {182, "931127"},
                                          {598, "C"},
                                          {138, "ignored"},
                                          {600, "ignored too"}});
// The mark comes first here although it is at byte 598 of the record; the names are fields 3 and
// 4, the date field 6 and the telephone field 10. Ten commas before the telephone, one after it
// and 41 more give the same 52 as an empty line.
const std::string kContactLine = "\"C\",,,\"" + kSato + "\",\"" + kTaro +
                                 "\",,\"'93/11/27\",\"123-45\",,,\"03-1234-5678\"," +
                                 std::string(41, ',') + "\r\n";

TEST(VelmToQuon, ConvertsEveryRecordWithProgressAndCount) {
  TempDir dir;
  write_file(dir.file("IN.DAT"), kContact + std::string(768, '\0') + kContact);
  // The switch given first names the input and the second the output: /A stands for a VELM file
  // and /P for a QUON file, so swapping the two letters reverses the direction.
  const auto run = run_ruzuda(dir.path(), {"/AIN", "/POUT"});
  EXPECT_EQ(run.status, 0);
  // 768 of 2304 bytes is 33.3 percent and 1536 is 66.7; the fraction is cut off, giving 33 and 66.
  // The record of zeros is counted and redrawn like the others.
  EXPECT_EQ(run.out, run_output({33, 66, 100}, success_line(3)));
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), kContactLine + kEmptyLine + kContactLine);
}

TEST(VelmToQuon, IgnoresAPieceShorterThanARecordAtTheEnd) {
  TempDir dir;
  write_file(dir.file("IN.DAT"), kContact + kContact + std::string(100, 'x'));
  const auto run = run_ruzuda(dir.path(), {"/AIN", "/POUT"});
  EXPECT_EQ(run.status, 0);
  // The 100 bytes left over still belong to the total of 1636: 768 bytes give 46.9 percent and
  // 1536 give 93.9, so the display ends at 93 though the run succeeds.
  EXPECT_EQ(run.out, run_output({46, 93}, success_line(2)));
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), kContactLine + kContactLine);
}

TEST(VelmToQuon, EmptyInputConvertsNothing) {
  TempDir dir;
  write_file(dir.file("IN.DAT"), "");
  const auto run = run_ruzuda(dir.path(), {"/AIN", "/POUT"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, run_output({}, success_line(0)));
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), "");
}

TEST(VelmToQuon, AppendsAfterAnExistingLastLineWithoutItsEndOfFileMark) {
  TempDir dir;
  write_file(dir.file("IN.DAT"), kContact);
  write_file(dir.file("OUT.DAT"), kEmptyLine + "\x1a");
  const auto run = run_ruzuda(dir.path(), {"/AIN", "/POUT", "/M"});
  EXPECT_EQ(run.status, 0);
  // The new line takes the place of the 0x1a mark. Standard output is not compared, as run_output
  // describes a run whose output file was empty.
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), kEmptyLine + kContactLine);
}

TEST(QuonToVelm, ConvertsEveryLineIntoItsRecord) {
  TempDir dir;
  const std::string phone_line =
      ",,,\"" + kSato + "\",,,\"H5/1/9\",,,,\"(06)123-456\"," + std::string(41, ',') + "\r\n";
  write_file(dir.file("IN.DAT"), kContactLine + phone_line);
  const auto run = run_ruzuda(dir.path(), {"/PIN", "/AOUT"});
  EXPECT_EQ(run.status, 0);
  const size_t total = kContactLine.size() + phone_line.size();
  // The lines are 102 and 81 bytes long, so the first redraw stands at 102 of 183 bytes. Progress
  // follows input bytes, not the number of contacts.
  EXPECT_EQ(run.out, run_output({shown_percent(kContactLine.size(), total), 100}, success_line(2)));
  // Not kContact itself: the texts at 138 and 600 have no field in the QUON line, so those bytes
  // come back as 0.
  const std::string expected_contact = record_with({{0, kSato},
                                                    {20, kTaro},
                                                    {40, "123-45"},
                                                    {126, "03-1234-5678"},
                                                    {182, "931127"},
                                                    {598, "C"}});
  // The era date H5/1/9 is year 5 of Heisei, 1993, and is padded to 930109. The parentheses around
  // the area code turn into a hyphen after it.
  const std::string expected_phone =
      record_with({{0, kSato}, {126, "06-123-456"}, {182, "930109"}});
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), expected_contact + expected_phone);
}

TEST(QuonToVelm, LastLineWithoutLineFeedStillCountsButAFinalMarkDoesNot) {
  struct Case {
    const char* name;
    std::string input;
    int records;
  };
  // What follows the last LF counts as a contact when it holds fields, and adds no record when it
  // is just a mark, zero bytes or a CR.
  const Case cases[] = {
      {"line without CR LF", kEmptyLine + std::string(52, ','), 2},
      {"quoted line without CR LF", kEmptyLine + "\"A\"," + std::string(51, ','), 2},
      {"end-of-file mark", kEmptyLine + "\x1a", 1},
      {"NUL padding", kEmptyLine + std::string(5, '\0'), 1},
      {"lone CR", kEmptyLine + "\r", 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("IN.DAT"), c.input);
    const auto run = run_ruzuda(dir.path(), {"/PIN", "/AOUT"});
    EXPECT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(read_file(dir.file("OUT.DAT")).size(), 768u * c.records) << c.name;
    EXPECT_NE(run.out.find(success_line(c.records)), std::string::npos) << c.name;
  }
}

TEST(QuonToVelm, ALongLineIsOneContact) {
  TempDir dir;
  // 700 bytes of content in field 3, cut to its width, then the other fields.
  const std::string line = ",,,\"" + std::string(700, 'x') + "\"," + std::string(48, ',') + "\r\n";
  write_file(dir.file("IN.DAT"), line + kEmptyLine);
  const auto run = run_ruzuda(dir.path(), {"/PIN", "/AOUT"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.substr(run.out.size() - success_line(2).size()), success_line(2));
  // Of the 700 bytes, the 20 that fit before the second name at offset 20 are kept. The rest must
  // not spill into that field or start another contact.
  EXPECT_EQ(read_file(dir.file("OUT.DAT")),
            record_with({{0, std::string(20, 'x')}}) + std::string(768, '\0'));
}

// The two records before it are converted and shown, but the run that
// created the output leaves it empty.
TEST(QuonToVelm, MalformedThirdLineStopsTheRunAfterTwoRecords) {
  TempDir dir;
  write_file(dir.file("IN.DAT"), kEmptyLine + kEmptyLine + " bad\r\n" + kEmptyLine);
  const auto run = run_ruzuda(dir.path(), {"/PIN", "/AOUT"});
  EXPECT_EQ(run.status, 112);
  // Three lines of 54 bytes and the 6 bytes of the bad one make 168. The line after the bad one
  // counts in the total though the run stops before it, so the redraws stand at 54 and 108 of 168.
  const size_t total = 3 * kEmptyLine.size() + 6;
  EXPECT_EQ(run.out,
            run_output({shown_percent(54, total), shown_percent(108, total)}, failure_report(112)));
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), "");
}

TEST(Loops, ReadFailuresOfADirectoryInput) {
  SKIP_FOR_WINDOWS_PROGRAM(test::kNoDirectoryOpenOnWindows);
  struct Case {
    std::vector<std::string> args;
    int code;
    bool output_made;  // the VELM output is opened, and so created, first
  };
  const Case cases[] = {{{"/Ain.d", "/POUT"}, 105, false}, {{"/Pin.d", "/AOUT"}, 106, true}};
  for (const Case& c : cases) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("in.d").c_str(), 0755), 0);
    const auto run = run_ruzuda(dir.path(), c.args);
    EXPECT_EQ(run.status, c.code);
    // The input is found unreadable before anything is asked or shown.
    EXPECT_EQ(run.out, text(BANNER) + failure_report(c.code));
    // Existence needs its own check, because the contents are expected to read as empty whether or
    // not the file was made.
    EXPECT_EQ(test::file_exists(dir.file("OUT.DAT")), c.output_made);
    EXPECT_EQ(read_file(dir.file("OUT.DAT")), "");
  }
}

TEST(Loops, WriteAndCloseFailuresOfAFullDisk) {
  SKIP_FOR_WINDOWS_PROGRAM("Windows has no /dev/full and no symbolic link to it");
  // A record or two stays in the stream's buffer until the close; thousands
  // overflow it and fail while the loop runs.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int code;
  };
  std::string many_lines;
  // 2000 lines become 2000 records of 768 bytes, about 1.5 MB; in the other direction 25000 empty
  // records become 1.35 MB of lines.
  for (int i = 0; i < 2000; ++i) many_lines += kEmptyLine;
  // The first two cases fail on a write inside the loop, the last two at the close, and each
  // direction has its own code for both.
  const Case cases[] = {
      {{"/AIN", "/POUT"}, std::string(768 * 25000, '\0'), 110},
      {{"/PIN", "/AOUT"}, many_lines, 109},
      {{"/AIN", "/POUT"}, kContact, 116},
      {{"/PIN", "/AOUT"}, kEmptyLine, 115},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir.file("IN.DAT"), c.input);
    // Opening /dev/full succeeds and writing to it reports a full disk, so the failure comes after
    // the output is open.
    ASSERT_EQ(symlink("/dev/full", dir.file("OUT.DAT").c_str()), 0);
    const auto run = run_ruzuda(dir.path(), c.args);
    EXPECT_EQ(run.status, c.code);
    const std::string report = failure_report(c.code);
    // Stops the test if the output is shorter than the report; otherwise the subtraction below
    // would wrap around and substr would throw.
    ASSERT_GE(run.out.size(), report.size());
    EXPECT_EQ(run.out.substr(run.out.size() - report.size()), report);
    EXPECT_EQ(read_file(dir.file("IN.DAT")), c.input) << "the input stays as it was";
  }
}

TEST(Loops, BundledSamplesRoundTripByteForByte) {
  TempDir dir;
  const std::string velm = read_file(std::string(RUZUDA_SOURCE_DIR) + "/examples/VELM01.DAT");
  // An empty sample would leave nothing to convert, and the comparison at the end would prove
  // nothing.
  ASSERT_FALSE(velm.empty());
  write_file(dir.file("VELM01.DAT"), velm);
  // The second run reads the Q.TXT this one writes, so a failure here has to end the test.
  ASSERT_EQ(run_ruzuda(dir.path(), {"/AVELM01.DAT", "/PQ.TXT"}).status, 0);
  ASSERT_EQ(run_ruzuda(dir.path(), {"/PQ.TXT", "/AV2.DAT"}).status, 0);
  // Equality holds only for records with nothing outside the converted fields; kContact, for one,
  // would lose its ignored texts.
  EXPECT_EQ(read_file(dir.file("V2.DAT")), velm);
}

}  // namespace
}  // namespace ruzuda

// Runs that meet a fault part way, or files that are not what they seem: a
// file-size limit that falls inside a record, at the loop or at the close, a
// refused line, an output that is a directory, an input that is a FIFO or that
// grows while it is read. Each run shows its exact report and status; a run
// that fails gives the output back byte for byte as it was, one that succeeds
// leaves it as ever, and the input is never changed.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "formats/velm_record.h"
#include "gtest/gtest.h"
#include "platform/file_stream.h"
#include "run/run_state.h"
#include "support/expected_output.h"
#include "support/sample_contacts.h"
#include "support/test_support.h"
#include "text/console_texts.h"
#include "text/result_code.h"

namespace ruzuda {
namespace {

using namespace std::chrono_literals;
using test::failure_report;
using test::names_in;
using test::no_comment_messages;
using test::progress_line;
using test::progress_start;
using test::quon_lines;
using test::read_file;
using test::run_ruzuda;
using test::run_ruzuda_answering;
using test::shown_percent;
using test::success_line;
using test::TempDir;
using test::text;
using test::velm_records;
using test::write_file;

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = 10s;  // the longest any wait of these tests may take

// From the banner to the start message of a run without comment data.
std::string prelude() {
  return text(BANNER) + no_comment_messages() + text(kStartMessage);
}

const std::string kAppendShown = text(kAppendMessage) + "\n";  // /M or the answer Y

// The redraws after each of the first count input units.
std::string progress_lines(const std::vector<std::size_t>& unit_sizes, std::size_t total,
                           std::size_t count) {
  std::string out;
  std::size_t done = 0;
  for (std::size_t i = 0; i < count; ++i) {
    done += unit_sizes[i];
    out += progress_line(shown_percent(done, total));
  }
  return out;
}

// The two main files of a direction; the input is IN.DAT, the output OUT.DAT.
struct Sides {
  std::vector<std::string> args;
  bool velm_output;
  ResultCode write_error;
  ResultCode close_error;
  std::string old_output;  // an output that holds data before the run
  std::string kind_name;   // the output's name in the existing-data question
};

Sides sides_of(Direction direction) {
  if (direction == VELM_TO_QUON) {
    return {{"/AIN", "/POUT"},
            false,
            RESULT_QUON_WRITE_ERROR,
            RESULT_QUON_CLOSE_ERROR,
            "\"old\"," + std::string(51, ',') + "\r\n" + std::string(52, ',') + "\r\n",
            text(kQuonKindName)};
  }
  return {{"/PIN", "/AOUT"},
          true,
          RESULT_VELM_WRITE_ERROR,
          RESULT_VELM_CLOSE_ERROR,
          std::string(2 * kVelmRecordSize, 'o'),
          text(kVelmKindName)};
}

const char* name_of(Direction direction) {
  return direction == VELM_TO_QUON ? "VELM to QUON" : "QUON to VELM";
}

// The bytes each input record or line takes in the input.
std::vector<std::size_t> unit_sizes(Direction direction, const std::string& input) {
  std::vector<std::size_t> sizes;
  if (direction == VELM_TO_QUON) {
    sizes.assign(input.size() / kVelmRecordSize, kVelmRecordSize);
    return sizes;
  }
  for (std::size_t begin = 0; begin < input.size();) {
    const std::size_t end = input.find('\n', begin) + 1;
    sizes.push_back(end - begin);
    begin = end;
  }
  return sizes;
}

// The whole records or lines at the start of output that fit in room bytes.
std::string whole_units_within(const std::string& output, bool velm_output, std::size_t room) {
  if (velm_output) {
    return output.substr(0, std::min(output.size(), room) / kVelmRecordSize * kVelmRecordSize);
  }
  std::size_t end = 0;
  for (;;) {
    const std::size_t lf = output.find('\n', end);
    if (lf == std::string::npos || lf + 1 > room) break;
    end = lf + 1;
  }
  return output.substr(0, end);
}

std::size_t units_in(const std::string& output, bool velm_output) {
  return velm_output ? output.size() / kVelmRecordSize
                     : static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n'));
}

std::size_t count_of(const std::string& haystack, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// For outputs too large to print whole: where they part and what follows there.
void expect_same_bytes(const std::string& actual, const std::string& expected, const char* what) {
  if (actual == expected) return;
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first -
      actual.begin());
  ADD_FAILURE() << what << ": " << actual.size() << " bytes, expected " << expected.size()
                << "; first difference at byte " << at << ": "
                << testing::PrintToString(actual.substr(at, 40)) << " instead of "
                << testing::PrintToString(expected.substr(at, 40));
}

// What the input converts to in a run without any fault.
std::string converted(Direction direction, const std::string& input) {
  TempDir dir;
  write_file(dir.file("IN.DAT"), input);
  const auto run = run_ruzuda(dir.path(), sides_of(direction).args);
  EXPECT_EQ(run.status, 0) << "reference run, " << name_of(direction);
  return read_file(dir.file("OUT.DAT"));
}

// Inputs whose output overflows the stream's buffer more than once, and their
// output from a run without any limit; made once for all cases.
const std::string& large_input(Direction direction) {
  static const std::string velm = velm_records(12000);
  static const std::string quon = quon_lines(3000);
  return direction == VELM_TO_QUON ? velm : quon;
}

const std::string& large_reference(Direction direction) {
  static const std::string to_quon = converted(VELM_TO_QUON, large_input(VELM_TO_QUON));
  static const std::string to_velm = converted(QUON_TO_VELM, large_input(QUON_TO_VELM));
  return direction == VELM_TO_QUON ? to_quon : to_velm;
}

struct PartWayCase {
  const char* label;
  Direction direction;
  bool appends;         // /M onto an output that holds data
  bool ignore_sigxfsz;  // else the program must ignore the signal itself
};

const PartWayCase kPartWayCases[] = {
    {"VELM to QUON, SIGXFSZ ignored by the caller", VELM_TO_QUON, false, true},
    {"VELM to QUON, SIGXFSZ left to the program", VELM_TO_QUON, false, false},
    {"VELM to QUON, appending", VELM_TO_QUON, true, false},
    {"QUON to VELM, SIGXFSZ ignored by the caller", QUON_TO_VELM, false, true},
    {"QUON to VELM, SIGXFSZ left to the program", QUON_TO_VELM, false, false},
    {"QUON to VELM, appending", QUON_TO_VELM, true, true},
};

class FileSizeLimitPartWay : public testing::TestWithParam<PartWayCase> {};

void PrintTo(const PartWayCase& c, std::ostream* out) {
  *out << c.label;
}

// The limit falls inside a record after more than a buffer's worth was written:
// the records accepted before the failing flush were counted and shown, but the
// file is given back as it was.
TEST_P(FileSizeLimitPartWay, ShowsTheRecordsWrittenAndGivesTheFileBack) {
  SKIP_FOR_WINDOWS_PROGRAM(test::kNoFileSizeLimitOnWindows);
  const PartWayCase& c = GetParam();
  const Sides sides = sides_of(c.direction);
  const std::string& input = large_input(c.direction);
  const std::string& reference = large_reference(c.direction);
  const std::string old_output = c.appends ? sides.old_output : "";
  const std::size_t room = kStreamBufferSize * 3 / 2 + 37;
  const std::string fits = whole_units_within(reference, sides.velm_output, room);
  ASSERT_GT(fits.size(), kStreamBufferSize) << "more than one buffer reaches the file";
  ASSERT_LT(fits.size(), room) << "the limit falls inside a record";
  ASSERT_GT(reference.size(), room) << "the input does not fit";

  TempDir dir;
  write_file(dir.file("IN.DAT"), input);
  std::vector<std::string> args = sides.args;
  if (c.appends) {
    write_file(dir.file("OUT.DAT"), old_output);
    args.push_back("/M");
  }
  const auto run = run_ruzuda(dir.path(), args,
                              {.input = "",
                               .file_size_limit = static_cast<long>(old_output.size() + room),
                               .ignore_sigxfsz = c.ignore_sigxfsz});

  EXPECT_EQ(run.status, sides.write_error);
  const std::vector<std::size_t> sizes = unit_sizes(c.direction, input);
  const std::size_t shown = count_of(run.out, kRestoreCursor);
  EXPECT_GE(shown, units_in(fits, sides.velm_output)) << "every record in the file was counted";
  ASSERT_LT(shown, sizes.size());
  expect_same_bytes(run.out,
                    prelude() + (c.appends ? kAppendShown : "") + progress_start() +
                        progress_lines(sizes, input.size(), shown) +
                        failure_report(sides.write_error),
                    "standard output");
  expect_same_bytes(read_file(dir.file("OUT.DAT")), old_output, "output");
  EXPECT_TRUE(read_file(dir.file("IN.DAT")) == input) << "the input is unchanged";
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSizeLimitPartWay, testing::ValuesIn(kPartWayCases));

struct CloseCase {
  const char* label;
  Direction direction;
  bool first_new_fits;  // the limit falls inside the second new record, else at the old end
};

const CloseCase kCloseCases[] = {
    {"QUON output, limit inside the second new line", VELM_TO_QUON, true},
    {"QUON output, limit at its old end", VELM_TO_QUON, false},
    {"VELM output, limit inside the second new record", QUON_TO_VELM, true},
    {"VELM output, limit at its old end", QUON_TO_VELM, false},
};

class FileSizeLimitAtClose : public testing::TestWithParam<CloseCase> {};

void PrintTo(const CloseCase& c, std::ostream* out) {
  *out << c.label;
}

// Two new records wait in the buffer until the close, which cannot write them
// all: the close error, after every record was counted, and the old data as it
// was. The program ignores SIGXFSZ itself.
TEST_P(FileSizeLimitAtClose, ReportsTheCloseAndGivesTheFileBack) {
  SKIP_FOR_WINDOWS_PROGRAM(test::kNoFileSizeLimitOnWindows);
  const CloseCase& c = GetParam();
  const Sides sides = sides_of(c.direction);
  const std::string input = c.direction == VELM_TO_QUON ? velm_records(2) : quon_lines(2);
  const std::string reference = converted(c.direction, input);
  const std::size_t first = sides.velm_output ? kVelmRecordSize : reference.find('\n') + 1;
  const std::size_t room = c.first_new_fits ? first + (reference.size() - first) / 2 : 0;

  TempDir dir;
  write_file(dir.file("IN.DAT"), input);
  write_file(dir.file("OUT.DAT"), sides.old_output);
  std::vector<std::string> args = sides.args;
  args.push_back("/M");
  const auto run = run_ruzuda(
      dir.path(), args,
      {.input = "", .file_size_limit = static_cast<long>(sides.old_output.size() + room)});

  EXPECT_EQ(run.status, sides.close_error);
  EXPECT_EQ(run.out, prelude() + kAppendShown + progress_start() +
                         progress_lines(unit_sizes(c.direction, input), input.size(), 2) +
                         failure_report(sides.close_error));
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), sides.old_output);
  EXPECT_EQ(read_file(dir.file("IN.DAT")), input);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSizeLimitAtClose, testing::ValuesIn(kCloseCases));

const std::string kEmptyLine = std::string(52, ',') + "\r\n";
const std::string kBadThirdLine = kEmptyLine + kEmptyLine + " bad\r\n" + kEmptyLine;

// What stands where: bytes of a file, or nullopt for an empty directory.
using Entry = std::optional<std::string>;

struct LeftAsWasCase {
  const char* label;
  std::vector<std::string> args;
  Entry input;
  Entry old_output;
  ResultCode code;
  std::string shown;  // between the banner and the report
  Entry new_output;
};

const LeftAsWasCase kLeftAsWasCases[] = {
    {"VELM output is a directory",
     {"/PIN", "/AOUT"},
     quon_lines(1),
     std::nullopt,
     RESULT_VELM_OPEN_ERROR,
     "",
     std::nullopt},
    {"QUON output is a directory",
     {"/AIN", "/POUT"},
     velm_records(1),
     std::nullopt,
     RESULT_QUON_OPEN_ERROR,
     "",
     std::nullopt},
    // An input that cannot be read at all ends the run before anything is
    // asked or shown: an output to be overwritten is not emptied, and one to
    // be appended to keeps its final end-of-file mark.
    {"VELM input is a directory, QUON output appended to",
     {"/AIN", "/POUT", "/M"},
     std::nullopt,
     sides_of(VELM_TO_QUON).old_output,
     RESULT_VELM_READ_ERROR,
     "",
     sides_of(VELM_TO_QUON).old_output},
    {"QUON input is a directory, VELM output appended to",
     {"/PIN", "/AOUT", "/M"},
     std::nullopt,
     sides_of(QUON_TO_VELM).old_output,
     RESULT_QUON_READ_ERROR,
     "",
     sides_of(QUON_TO_VELM).old_output},
    {"VELM input is a directory, QUON output overwritten",
     {"/AIN", "/POUT", "/U", "/B"},
     std::nullopt,
     sides_of(VELM_TO_QUON).old_output,
     RESULT_VELM_READ_ERROR,
     "",
     sides_of(VELM_TO_QUON).old_output},
    {"QUON input is a directory, VELM output overwritten",
     {"/PIN", "/AOUT", "/U", "/B"},
     std::nullopt,
     sides_of(QUON_TO_VELM).old_output,
     RESULT_QUON_READ_ERROR,
     "",
     sides_of(QUON_TO_VELM).old_output},
    {"VELM input is a directory, QUON output ending in 0x1A appended to",
     {"/AIN", "/POUT", "/M"},
     std::nullopt,
     sides_of(VELM_TO_QUON).old_output + "\x1a",
     RESULT_VELM_READ_ERROR,
     "",
     sides_of(VELM_TO_QUON).old_output + "\x1a"},
    {"VELM input is a directory, QUON output ending in 0x1A overwritten",
     {"/AIN", "/POUT", "/U"},
     std::nullopt,
     sides_of(VELM_TO_QUON).old_output + "\x1a",
     RESULT_VELM_READ_ERROR,
     "",
     sides_of(VELM_TO_QUON).old_output + "\x1a"},
    {"malformed third line, VELM output appended to",
     {"/PIN", "/AOUT", "/M"},
     kBadThirdLine,
     sides_of(QUON_TO_VELM).old_output,
     RESULT_QUON_DATA_ERROR,
     prelude().substr(BANNER.view().size()) + kAppendShown + progress_start() +
         progress_lines(unit_sizes(QUON_TO_VELM, kBadThirdLine), kBadThirdLine.size(), 2),
     sides_of(QUON_TO_VELM).old_output},
};

class LeftAsWas : public testing::TestWithParam<LeftAsWasCase> {};

void PrintTo(const LeftAsWasCase& c, std::ostream* out) {
  *out << c.label;
}

void create(const std::string& path, const Entry& entry) {
  if (entry) {
    write_file(path, *entry);
  } else {
    std::filesystem::create_directory(path);
  }
}

Entry entry_at(const std::string& path) {
  if (std::filesystem::is_directory(path)) {
    return std::filesystem::is_empty(path) ? Entry{} : Entry{"a directory that is not empty"};
  }
  return read_file(path);
}

// A failure leaves the input as it was and the output with its old data alone,
// also when records were written before it.
TEST_P(LeftAsWas, TheFailureChangesNoOtherByte) {
  const LeftAsWasCase& c = GetParam();
  if (!c.input) SKIP_FOR_WINDOWS_PROGRAM(test::kNoDirectoryOpenOnWindows);
  TempDir dir;
  create(dir.file("IN.DAT"), c.input);
  create(dir.file("OUT.DAT"), c.old_output);
  const auto run = run_ruzuda(dir.path(), c.args);
  EXPECT_EQ(run.status, c.code);
  EXPECT_EQ(run.out, text(BANNER) + c.shown + failure_report(c.code));
  EXPECT_EQ(entry_at(dir.file("IN.DAT")), c.input);
  EXPECT_EQ(entry_at(dir.file("OUT.DAT")), c.new_output);
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftAsWas, testing::ValuesIn(kLeftAsWasCases));

// --- All or nothing -------------------------------------------------------------

// What the output is before the run, and how the run is told to treat it.
struct Treatment {
  const char* label;
  std::vector<std::string> args;  // after the two main files
  std::string keys;               // typed at the existing-data question
  bool holds_data;                // else there is no output before the run
  bool appends;
};

const Treatment kTreatments[] = {
    {"a new output", {}, "", false, true},  {"/U", {"/U"}, "", true, false},
    {"/M", {"/M"}, "", true, true},         {"the answer Y", {}, "Y", true, true},
    {"the answer N", {}, "N", true, false},
};

// The output before the run: its data, a QUON file's with a final 0x1A that
// an append takes away.
std::string old_output_of(Direction direction) {
  const std::string data = sides_of(direction).old_output;
  return direction == VELM_TO_QUON ? data + "\x1a" : data;
}

// Every 100th unit with a loss that a conversion tells (a field cut to fit, a
// field that does not read back), so that a run that gives its output back
// shows it tells none.
std::string lossy_input(Direction direction, int count) {
  const std::string cut = ",,,\"" + std::string(25, 'a') + "\"," + std::string(48, ',') + "\r\n";
  std::string record(kVelmRecordSize, '\0');
  record.replace(0, 4, "a\",b");
  std::string input;
  const std::string units = direction == VELM_TO_QUON ? velm_records(count) : quon_lines(count);
  const std::vector<std::size_t> sizes = unit_sizes(direction, units);
  std::size_t start = 0;
  for (std::size_t k = 0; k < sizes.size(); start += sizes[k], ++k) {
    const bool lossy = k % 100 == 50;
    input += lossy ? (direction == VELM_TO_QUON ? record : cut) : units.substr(start, sizes[k]);
  }
  return input;
}

// The lines of input with line number bad (from 1) made one that is refused.
std::string with_refused_line(const std::string& lines, std::size_t bad) {
  std::size_t start = 0;
  for (std::size_t k = 1; k < bad; ++k) start = lines.find('\n', start) + 1;
  const std::size_t end = lines.find('\n', start) + 1;
  return lines.substr(0, start) + " refused\r\n" + lines.substr(end);
}

struct OutcomeCase {
  const char* label;
  Direction direction;
  ResultCode code;  // RESULT_DONE: the run succeeds
  std::string input;
  long room = -1;  // a file-size limit this far beyond the old output's size
  bool one_processor = false;
};

constexpr int kVelmInputRecords = 12000;  // 2.9 MB of QUON lines, beyond two pieces
constexpr int kQuonInputLines = 3000;     // 2.3 MB of VELM records, beyond a piece

std::vector<OutcomeCase> outcome_cases() {
  const std::string records = lossy_input(VELM_TO_QUON, kVelmInputRecords);
  const std::string lines = lossy_input(QUON_TO_VELM, kQuonInputLines);
  return {
      {"success toward QUON", VELM_TO_QUON, RESULT_DONE, records},
      {"success toward VELM", QUON_TO_VELM, RESULT_DONE, lines},
      {"a line refused early", QUON_TO_VELM, RESULT_QUON_DATA_ERROR, with_refused_line(lines, 3)},
      {"a line refused late", QUON_TO_VELM, RESULT_QUON_DATA_ERROR, with_refused_line(lines, 2900)},
      {"a line refused late, on one thread", QUON_TO_VELM, RESULT_QUON_DATA_ERROR,
       with_refused_line(lines, 2900), -1, true},
      {"the last line refused", QUON_TO_VELM, RESULT_QUON_DATA_ERROR,
       with_refused_line(lines, kQuonInputLines)},
      {"a full disk in the first piece toward QUON", VELM_TO_QUON, RESULT_QUON_WRITE_ERROR, records,
       100'000},
      {"a full disk later toward QUON", VELM_TO_QUON, RESULT_QUON_WRITE_ERROR, records, 1'600'000},
      {"a full disk in the first piece toward VELM", QUON_TO_VELM, RESULT_VELM_WRITE_ERROR, lines,
       100'000},
      {"a full disk later toward VELM", QUON_TO_VELM, RESULT_VELM_WRITE_ERROR, lines, 1'600'000},
  };
}

// A run that does not end with the success line leaves the output byte for
// byte as it was, a final 0x1A included, and a file it created empty, with
// nothing beside it, and tells no loss of what it did not keep; a run that
// succeeds leaves exactly what it always has.
TEST(AllOrNothing, AFailedRunLeavesTheOutputAsItWasAndASuccessfulOneAsEver) {
  for (const OutcomeCase& c : outcome_cases()) {
    if (c.room >= 0 && test::testing_windows_program()) continue;  // no file-size limit there
    const Sides sides = sides_of(c.direction);
    const std::string reference = is_done(c.code) ? converted(c.direction, c.input) : "";
    const std::string old = old_output_of(c.direction);
    for (const Treatment& treatment : kTreatments) {
      SCOPED_TRACE(std::string(c.label) + ", " + treatment.label);
      TempDir dir;
      write_file(dir.file("IN.DAT"), c.input);
      if (treatment.holds_data) write_file(dir.file("OUT.DAT"), old);
      std::vector<std::string> args = sides.args;
      args.insert(args.end(), treatment.args.begin(), treatment.args.end());
      const auto run =
          run_ruzuda(dir.path(), args,
                     {.input = treatment.keys,
                      .file_size_limit = c.room < 0 ? -1 : static_cast<long>(old.size()) + c.room,
                      .plain_locale = true,
                      .one_processor = c.one_processor});

      const bool done = is_done(c.code);
      EXPECT_EQ(run.status, done ? 0 : c.code) << run.err;
      std::string expected = treatment.holds_data ? old : "";
      if (done) {
        // An append follows the old data, in place of a final 0x1A.
        if (!treatment.appends) expected.clear();
        if (!expected.empty() && !sides.velm_output) expected.pop_back();
        expected += reference;
      }
      expect_same_bytes(read_file(dir.file("OUT.DAT")), expected, "output");
      EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"IN.DAT", "OUT.DAT"}));
      EXPECT_TRUE(read_file(dir.file("IN.DAT")) == c.input) << "the input changed";
      if (done) {
        EXPECT_NE(run.err.find(": warning: "), std::string::npos) << "the losses are told";
        EXPECT_TRUE(run.out.ends_with(success_line(units_in(reference, sides.velm_output))));
      } else {
        EXPECT_EQ(run.err.find(": warning: "), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.ends_with(failure_report(c.code)));
      }
    }
  }
}

// How the output stands in the file system before the run.
enum class Standing { kModeAndOwner, kHardLink, kSymbolicLink };

struct StandingCase {
  const char* label;
  Standing standing;
};

const StandingCase kStandings[] = {
    {"its mode, owner and group", Standing::kModeAndOwner},
    {"a second name, a hard link", Standing::kHardLink},
    {"a symbolic link to it", Standing::kSymbolicLink},
};

struct Identity {
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  ino_t inode = 0;
  nlink_t links = 0;
};

Identity identity_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return {info.st_mode, info.st_uid, info.st_gid, info.st_ino, info.st_nlink};
}

// Replaced or written in place, kept or given back, the output is the same
// file to its links and keeps its mode, owner and group; a symbolic link
// stays a link, to the same file, and only that file changes.
TEST(AllOrNothing, TheOutputKeepsItsModeOwnerLinksAndSymbolicLink) {
  const bool can_give_owners = geteuid() == 0;
  for (const Direction direction : {VELM_TO_QUON, QUON_TO_VELM}) {
    const Sides sides = sides_of(direction);
    const std::string input = lossy_input(direction, 300);
    const std::string reference = converted(direction, input);
    const std::string old = old_output_of(direction);
    for (const StandingCase& standing : kStandings) {
      // Windows has attributes and security in place of a mode and an owner.
      const bool posix_mode = standing.standing == Standing::kModeAndOwner;
      if (posix_mode && test::testing_windows_program()) continue;
      for (const char* const option : {"/U", "/M"}) {
        for (const bool fails : {false, true}) {
          // The failure toward QUON is a file-size limit, which Windows has not.
          if (fails && direction == VELM_TO_QUON && test::testing_windows_program()) continue;
          SCOPED_TRACE(testing::Message() << name_of(direction) << ", " << standing.label << ", "
                                          << option << (fails ? ", failing" : ", succeeding"));
          TempDir dir;
          std::filesystem::create_directory(dir.file("sub"));
          const std::string real = standing.standing == Standing::kSymbolicLink
                                       ? dir.file("sub/REAL.DAT")
                                       : dir.file("OUT.DAT");
          write_file(real, old);
          if (standing.standing == Standing::kModeAndOwner) {
            ASSERT_EQ(chmod(real.c_str(), 0604), 0);
            if (can_give_owners) {
              ASSERT_EQ(chown(real.c_str(), 4321, 4322), 0);
            }
          } else if (standing.standing == Standing::kHardLink) {
            ASSERT_EQ(link(real.c_str(), dir.file("sub/LINK.DAT").c_str()), 0);
          } else {
            ASSERT_EQ(symlink("sub/REAL.DAT", dir.file("OUT.DAT").c_str()), 0);
          }
          const Identity before = identity_of(real);
          // Toward QUON the run fails on a full disk, found at the close of an
          // output this small; toward VELM at a refused line.
          std::string in = input;
          long limit = -1;
          if (fails && direction == QUON_TO_VELM) in = with_refused_line(input, 200);
          if (fails && direction == VELM_TO_QUON) limit = static_cast<long>(old.size()) + 20'000;
          write_file(dir.file("IN.DAT"), in);
          std::vector<std::string> args = sides.args;
          args.push_back(option);
          const auto run = run_ruzuda(dir.path(), args, {.file_size_limit = limit});

          EXPECT_EQ(
              run.status,
              fails ? (direction == VELM_TO_QUON ? sides.close_error : RESULT_QUON_DATA_ERROR) : 0);
          std::string expected = old;
          if (!fails && std::string_view(option) == "/U") expected = reference;
          if (!fails && std::string_view(option) == "/M") {
            if (!sides.velm_output) expected.pop_back();
            expected += reference;
          }
          EXPECT_TRUE(read_file(real) == expected);
          const Identity after = identity_of(real);
          EXPECT_EQ(after.mode, before.mode);
          EXPECT_EQ(after.owner, before.owner);
          EXPECT_EQ(after.group, before.group);
          if (standing.standing == Standing::kHardLink) {
            EXPECT_EQ(after.inode, before.inode);
            EXPECT_EQ(after.links, 2u);
            EXPECT_TRUE(read_file(dir.file("sub/LINK.DAT")) == expected);
          }
          if (standing.standing == Standing::kSymbolicLink) {
            EXPECT_TRUE(std::filesystem::is_symlink(dir.file("OUT.DAT")));
            EXPECT_EQ(std::filesystem::read_symlink(dir.file("OUT.DAT")), "sub/REAL.DAT");
          }
          const std::vector<std::string> sub_names =
              standing.standing == Standing::kSymbolicLink ? std::vector<std::string>{"REAL.DAT"}
              : standing.standing == Standing::kHardLink   ? std::vector<std::string>{"LINK.DAT"}
                                                           : std::vector<std::string>{};
          EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"IN.DAT", "OUT.DAT", "sub"}));
          EXPECT_EQ(names_in(dir.file("sub")), sub_names);
        }
      }
    }
  }
}

// A file the system keeps append-only (chattr +a) cannot be emptied or
// replaced: /U refuses it with the output's open error right after the
// answer, as before; and a QUON file ending in 0x1A, whose mark could not go,
// is refused at the open, before the start message, as before. The file stays
// as it was.
TEST(AllOrNothing, AnAppendOnlyOutputIsRefusedWhereItWasBefore) {
  SKIP_FOR_WINDOWS_PROGRAM("append-only files of Linux");
  struct Case {
    const char* label;
    Direction direction;
    const char* option;
    bool final_mark;
    bool at_open;  // else right after the answer
    ResultCode code;
  };
  const Case cases[] = {
      {"QUON output, /U", VELM_TO_QUON, "/U", false, false, RESULT_QUON_OPEN_ERROR},
      {"VELM output, /U", QUON_TO_VELM, "/U", false, false, RESULT_VELM_OPEN_ERROR},
      {"QUON output ending in 0x1A, /U", VELM_TO_QUON, "/U", true, true, RESULT_QUON_OPEN_ERROR},
      {"QUON output ending in 0x1A, /M", VELM_TO_QUON, "/M", true, true, RESULT_QUON_OPEN_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Sides sides = sides_of(c.direction);
    const std::string old = c.final_mark ? old_output_of(c.direction) : sides.old_output;
    TempDir dir;
    write_file(dir.file("IN.DAT"), c.direction == VELM_TO_QUON ? velm_records(3) : quon_lines(3));
    write_file(dir.file("OUT.DAT"), old);
    const std::string out_path = dir.file("OUT.DAT");
    if (std::system(("chattr +a " + out_path + " 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "no append-only files here (not root, or a file system without them)";
    }
    std::vector<std::string> args = sides.args;
    args.push_back(c.option);
    const auto run = run_ruzuda(dir.path(), args, {.plain_locale = true});
    EXPECT_EQ(std::system(("chattr -a " + out_path).c_str()), 0);

    EXPECT_EQ(run.status, c.code);
    const std::string before_report =
        c.at_open ? text(BANNER) : prelude() + text(kOverwriteMessage) + "\n";
    EXPECT_EQ(run.out, before_report + failure_report(c.code));
    EXPECT_NE(run.err.find("Operation not permitted"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(out_path), old);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"IN.DAT", "OUT.DAT"}));
  }
}

// Writes bytes into the FIFO at path once a reader has it open, in pieces that
// fall across record boundaries. False when no reader came within kPatience or
// the reader went away early.
bool feed_fifo(const std::string& path, const std::string& bytes) {
  const auto deadline = Clock::now() + kPatience;
  int fd;
  while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
    if (errno != ENXIO || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  constexpr std::size_t kPiece = 1000;
  bool ok = true;
  for (std::size_t fed = 0; ok && fed < bytes.size();) {
    const ssize_t put = write(fd, bytes.data() + fed, std::min(kPiece, bytes.size() - fed));
    if (put < 0 && errno == EINTR) continue;
    ok = put > 0;
    if (ok) fed += static_cast<std::size_t>(put);
  }
  close(fd);
  return ok;
}

// A FIFO has no size when it is opened: the run converts all that comes through
// it, and every redraw shows 0 instead of dividing by that size.
TEST(UnsizedInput, FifoInputConvertsWithEveryPercentageZero) {
  SKIP_FOR_WINDOWS_PROGRAM("Windows has no FIFOs in its file system");
  signal(SIGPIPE, SIG_IGN);  // a reader that goes away must fail the feed, not end the test
  for (const Direction direction : {VELM_TO_QUON, QUON_TO_VELM}) {
    SCOPED_TRACE(name_of(direction));
    // More than a pipe holds, so the program reads while the feed goes on.
    const std::string input = direction == VELM_TO_QUON ? velm_records(200) : quon_lines(2000);
    const std::string reference = converted(direction, input);
    const std::vector<std::size_t> sizes = unit_sizes(direction, input);
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("IN.DAT").c_str(), 0600), 0);
    bool fed = false;
    std::thread feeder([&] { fed = feed_fifo(dir.file("IN.DAT"), input); });
    const auto run = run_ruzuda(dir.path(), sides_of(direction).args);
    feeder.join();
    EXPECT_TRUE(fed);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, prelude() + progress_start() + progress_lines(sizes, 0, sizes.size()) +
                           success_line(sizes.size()));
    EXPECT_TRUE(read_file(dir.file("OUT.DAT")) == reference) << "the output as from a file";
  }
}

// The input is sized at open; while the existing-data question waits, it grows
// by two more records. They are converted too, and every redraw from the size
// at open on shows 100, never more.
TEST(GrowingInput, BytesBeyondTheSizeAtOpenShowOneHundred) {
  for (const Direction direction : {VELM_TO_QUON, QUON_TO_VELM}) {
    SCOPED_TRACE(name_of(direction));
    const Sides sides = sides_of(direction);
    const auto make = direction == VELM_TO_QUON ? velm_records : quon_lines;
    const std::string at_open = make(3);
    const std::string grown = make(5);  // the same three records, then two more
    ASSERT_EQ(grown.substr(0, at_open.size()), at_open);
    const std::string reference = converted(direction, grown);

    TempDir dir;
    write_file(dir.file("IN.DAT"), at_open);
    write_file(dir.file("OUT.DAT"), sides.old_output);
    const std::string question = prelude() + "\n" + sides.kind_name + text(kExistingDataSuffix) +
                                 text(kAppendQuestionPrompt);
    const auto run = run_ruzuda_answering(
        dir.path(), sides.args, question,
        [&] {
          std::ofstream input(dir.file("IN.DAT"), std::ios::binary | std::ios::app);
          input << grown.substr(at_open.size());
        },
        "Y");

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, question + "Y" + kAppendShown + progress_start() +
                           progress_lines(unit_sizes(direction, grown), at_open.size(), 5) +
                           success_line(5));
    EXPECT_EQ(read_file(dir.file("OUT.DAT")), sides.old_output + reference);
    EXPECT_EQ(read_file(dir.file("IN.DAT")), grown);
  }
}

}  // namespace
}  // namespace ruzuda

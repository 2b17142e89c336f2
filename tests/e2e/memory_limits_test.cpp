// Runs under address-space limits from below what the program needs to start
// up to comfortable, threaded and on one processor: whatever the limit, a run
// ends with a status below 128 (a result code, or the loader's 127 when the
// program cannot even be loaded), never by a signal; the output is either
// what the unlimited run leaves or exactly what it was before, and the input
// is untouched. A run short of memory says so on standard error.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/expected_output.h"
#include "support/sample_contacts.h"
#include "support/test_support.h"
#include "text/result_code.h"

namespace ruzuda {
namespace {

using test::read_file;
using test::run_ruzuda;
using test::RunOptions;
using test::TempDir;
using test::write_file;

// The loader's status when the program cannot be mapped at all.
constexpr int kNotLoaded = 127;

constexpr long kKiB = 1024;
// From below what loading the program takes to well above what a run needs.
constexpr long kFirstLimit = 4096 * kKiB;
constexpr long kLastLimit = 24576 * kKiB;
constexpr long kLimitStep = 512 * kKiB;
// Just above the least limit the program loads under, where the first small
// allocations fail, finer steps.
constexpr long kFineRange = 1024 * kKiB;
constexpr long kFineStep = 32 * kKiB;

struct MemoryCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;   // IN.DAT
  std::string output;  // OUT.DAT before the run
  int status;          // without a limit
};

struct Outcome {
  test::RunResult run;
  std::string output;
  std::string input;
};

Outcome run_case(const MemoryCase& c, long limit, bool one_processor) {
  TempDir dir;
  write_file(dir.file("IN.DAT"), c.input);
  write_file(dir.file("OUT.DAT"), c.output);
  write_file(dir.file("M.DAT"), test::comment_data());
  RunOptions options;
  options.address_space_limit = limit;
  options.one_processor = one_processor;
  options.plain_locale = true;
  Outcome outcome{run_ruzuda(dir.path(), c.args, options), read_file(dir.file("OUT.DAT")),
                  read_file(dir.file("IN.DAT"))};
  return outcome;
}

TEST(MemoryLimits, NoRunEndsBySignalAndOutputsAreWholeOrAsTheyWere) {
  SKIP_FOR_WINDOWS_PROGRAM("address-space limits of POSIX");
  if (test::kSanitizerReservesAddressSpace)
    GTEST_SKIP() << "the sanitizer reserves more than the limit";
  const std::string records = test::velm_records(3000);
  const std::string lines = test::quon_lines(3000);
  const std::string bad_line_part_way = lines.substr(0, lines.size() / 2) + "bad\r\n" + lines;
  const MemoryCase cases[] = {
      {"VELM to QUON, overwriting", {"/AIN", "/POUT", "/U", "/B"}, records, "old\r\n", 0},
      {"QUON to VELM, overwriting", {"/PIN", "/AOUT", "/U", "/B"}, lines, "old", 0},
      {"malformed line part way", {"/PIN", "/AOUT", "/U", "/B"}, bad_line_part_way, "", 112},
      // Appended to in text mode, the output loses its final 0x1A only once
      // the run goes on to write.
      {"appending onto an end-of-file mark", {"/AIN", "/POUT", "/M", "/B"}, records, "abc\x1a", 0},
      // The comment data file is read through a buffer had before the output
      // is opened.
      {"appending onto an end-of-file mark with comment data",
       {"/AIN", "/POUT", "/XM.DAT", "/C", "/M"},
       records,
       "abc\x1a",
       0},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome unlimited = run_case(c, -1, false);
    ASSERT_EQ(unlimited.run.status, c.status);
    int short_of_memory = 0;
    int completed = 0;
    const auto check = [&](long limit, bool one_processor) {
      SCOPED_TRACE(testing::Message()
                   << (one_processor ? "one processor, " : "threaded, ") << limit / kKiB << " KiB");
      const Outcome outcome = run_case(c, limit, one_processor);
      const int status = outcome.run.status;
      EXPECT_LT(status, 128) << outcome.run.err;
      EXPECT_TRUE(outcome.input == c.input) << "the input changed";
      // A run that fails changes nothing, not even a final 0x1A.
      if (status != 0) {
        EXPECT_TRUE(outcome.output == c.output) << outcome.output.size() << " bytes";
      }
      if (status == kNotLoaded) return status;
      if (status == unlimited.run.status) {
        ++completed;
        EXPECT_TRUE(outcome.run.out == unlimited.run.out) << "standard output differs";
        EXPECT_TRUE(outcome.output == unlimited.output);
        EXPECT_EQ(outcome.run.err, unlimited.run.err);
      } else {
        ++short_of_memory;
        EXPECT_NE(outcome.run.err.find(": not enough memory\n"), std::string::npos)
            << status << ": " << outcome.run.err;
      }
      return status;
    };
    for (const bool one_processor : {true, false}) {
      long least_loaded = 0;
      for (long limit = kFirstLimit; limit <= kLastLimit; limit += kLimitStep) {
        if (check(limit, one_processor) != kNotLoaded && least_loaded == 0) least_loaded = limit;
      }
      ASSERT_GT(least_loaded, kFirstLimit) << "the program loads under the least limit";
      for (long limit = least_loaded - kLimitStep; limit < least_loaded + kFineRange;
           limit += kFineStep) {
        check(limit, one_processor);
      }
    }
    // The limits reach from too little memory to enough.
    EXPECT_GT(short_of_memory, 0);
    EXPECT_GT(completed, 0);
  }
}

}  // namespace
}  // namespace ruzuda

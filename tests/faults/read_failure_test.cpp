// A read of the input that fails part way through a run, after records were
// converted and written: the program's own run, over a file system seam that
// fails the reads of the input from one on, ends with the read error and
// gives the output back as it was (a file it created empty), whatever it was
// told to do with it, in both directions, on threads and on one.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "faults/program_in_child.h"
#include "gtest/gtest.h"
#include "support/faulty_file_system.h"
#include "support/test_support.h"
#include "text/result_code.h"

namespace ruzuda {
namespace {

using test::Fault;
using test::FileCall;
using test::names_in;
using test::read_file;
using test::TempDir;
using test::write_file;

// Inputs that the reads of the stream, or of the pieces on threads, take in
// more reads than the first that fails: by then several buffers of output
// have been written.

std::string records() {
  std::string bytes;
  for (int k = 0; k < 30000; ++k) {
    std::string record(768, '\0');
    // Names and addresses that fill their ranges: lines of some 300 bytes.
    for (const std::size_t at : {0, 46, 86, 336, 376, 452, 502}) {
      record.replace(at, 40, 40, static_cast<char>('a' + (k + at) % 26));
    }
    bytes += record;
  }
  return bytes;
}

std::string lines() {
  std::string bytes;
  for (int k = 0; k < 60000; ++k) {
    bytes += ",,,\"#" + std::to_string(k) + "\",,,,,\"" + std::string(40, 'a' + k % 26) + "\"," +
             std::string(43, ',') + "\r\n";
  }
  return bytes;
}

struct Treatment {
  const char* label;
  const char* option;  // nullptr: none
  const char* keys;    // at the existing-data question
  bool holds_data;
};

const Treatment kTreatments[] = {
    {"a new output", nullptr, "", false},
    {"/U", "/U", "", true},
    {"/M", "/M", "", true},
    {"the answer Y", nullptr, "Y", true},
    {"the answer N", nullptr, "N", true},
};

TEST(ReadFailurePartWay, GivesTheOutputBack) {
  struct Side {
    const char* label;
    std::vector<std::string> args;
    std::string input;
    std::string old;
    ResultCode code;
    unsigned first_failing;  // of 23 reads or more toward QUON, of 6 toward VELM
  };
  const Side sides[] = {
      {"VELM to QUON",
       {"/AIN", "/POUT"},
       records(),
       "\"old\",\r\n\x1a",
       RESULT_VELM_READ_ERROR,
       10},
      {"QUON to VELM",
       {"/PIN", "/AOUT"},
       lines(),
       std::string(1536, 'o'),
       RESULT_QUON_READ_ERROR,
       4},
  };
  for (const Side& side : sides) {
    for (const Treatment& treatment : kTreatments) {
      for (const bool one_processor : {false, true}) {
        SCOPED_TRACE(testing::Message() << side.label << ", " << treatment.label
                                        << (one_processor ? ", one processor" : ", threads"));
        TempDir dir;
        write_file(dir.file("IN.DAT"), side.input);
        if (treatment.holds_data) write_file(dir.file("OUT.DAT"), side.old);
        std::vector<std::string> args = side.args;
        if (treatment.option != nullptr) args.push_back(treatment.option);
        // Every read of a file from the first_failing-th on fails.
        std::vector<test::FaultPlan> faults;
        for (const FileCall call : {FileCall::kRead, FileCall::kReadAt}) {
          faults.push_back({call, side.first_failing, Fault::kFail, EIO, 0, 0, true});
        }
        EXPECT_EQ(
            test::run_program_with_faults(dir.path(), args, treatment.keys, faults, one_processor)
                .status,
            side.code);
        EXPECT_TRUE(read_file(dir.file("OUT.DAT")) == (treatment.holds_data ? side.old : ""));
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"IN.DAT", "OUT.DAT"}));
      }
    }
  }
}

}  // namespace
}  // namespace ruzuda

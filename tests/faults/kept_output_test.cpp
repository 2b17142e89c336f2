// A signal that comes right after the output took its converted form, before
// the success line is out: it waits until the line is out, and then ends the
// run. So a run ended by a signal has given its output back, and one that
// kept its output has said so.
#include <signal.h>

#include <string>
#include <vector>

#include "faults/program_in_child.h"
#include "gtest/gtest.h"
#include "support/expected_output.h"
#include "support/faulty_file_system.h"
#include "support/test_support.h"

namespace ruzuda {
namespace {

using test::Fault;
using test::FileCall;
using test::names_in;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(SignalAfterTheReplacing, WaitsForTheSuccessLine) {
  const std::string lines = std::string(52, ',') + "\r\n" + std::string(52, ',') + "\r\n";
  TempDir dir;
  write_file(dir.file("IN.DAT"), lines);
  write_file(dir.file("OUT.DAT"), std::string(768, 'o'));
  const test::ChildRun run =
      test::run_program_with_faults(dir.path(), {"/PIN", "/AOUT", "/U"}, "",
                                    {{FileCall::kPutInPlace, 1, Fault::kSignal, 0, 0, SIGTERM}});
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_TRUE(run.out.ends_with(test::success_line(2))) << run.out;
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), std::string(2 * 768, '\0'));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"IN.DAT", "OUT.DAT"}));
}

}  // namespace
}  // namespace ruzuda

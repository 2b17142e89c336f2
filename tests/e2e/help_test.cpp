// Help and the version, asked for as the only argument in the shell's own way;
// any other command line is options of a run as before.
#include <filesystem>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/expected_output.h"
#include "support/test_support.h"
#include "text/console_texts.h"

namespace ruzuda {
namespace {

using test::failure_report;
using test::run_ruzuda;
using test::TempDir;
using test::text;

std::string help_text() {
  std::string out = text(BANNER);
  for (std::string_view line : USAGE_BOX) out += "\n" + text(line);
  return out + "\n";
}

struct RequestCase {
  std::vector<std::string> args;
  int status;
  std::string out;
};

TEST(StandaloneRequest, OnlyAsTheOnlyArgument) {
  const RequestCase cases[] = {
      {{"--help"}, 0, help_text()},
      {{"-h"}, 0, help_text()},
      {{"/?"}, 0, help_text()},
      {{"--version"}, 0, "ruzuda " RUZUDA_VERSION "\n"},
      // Everything else is parsed as options, and none of these is one.
      {{"/?", "/A"}, 100, text(BANNER) + failure_report(100)},
      {{"/A", "/P", "/?"}, 100, text(BANNER) + failure_report(100)},
      {{"/??"}, 100, text(BANNER) + failure_report(100)},
      {{"-?"}, 100, text(BANNER) + failure_report(100)},
      {{"-H"}, 100, text(BANNER) + failure_report(100)},
      {{"--HELP"}, 100, text(BANNER) + failure_report(100)},
      {{"-v"}, 100, text(BANNER) + failure_report(100)},
      {{"--help", "/A"}, 100, text(BANNER) + failure_report(100)},
      {{"/A", "/P", "--version"}, 100, text(BANNER) + failure_report(100)},
      {{"--version", "--help"}, 100, text(BANNER) + failure_report(100)},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " ..." : ""));
    TempDir dir;
    const auto run = run_ruzuda(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no file is opened or created";
  }
}

}  // namespace
}  // namespace ruzuda

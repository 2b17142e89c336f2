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
  std::string err = "";
};

const std::string kTooFew =
    "ruzuda: too few arguments: a run takes at least two options, such as /A and /P\n";
const std::string kNotAnOption =
    ": not an option: an option begins with \"/\", and a file name follows its letter with no "
    "blank (/Aname)";

TEST(StandaloneRequest, OnlyAsTheOnlyArgument) {
  const RequestCase cases[] = {
      {{"--help"}, 0, help_text()},
      {{"-h"}, 0, help_text()},
      {{"--version"}, 0, "ruzuda " RUZUDA_VERSION "\n"},
      // Everything else is parsed as options, and none of these is one.
      {{"/?"},
       100,
       text(BANNER) + failure_report(100),
       kTooFew +
           "ruzuda: /?: unknown option letter '?'; the options are /A /P /X /H /U /M /B /C\n"},
      {{"-H"},
       100,
       text(BANNER) + failure_report(100),
       kTooFew + "ruzuda: -H" + kNotAnOption + "\n"},
      {{"--HELP"},
       100,
       text(BANNER) + failure_report(100),
       kTooFew + "ruzuda: --HELP" + kNotAnOption + "\n"},
      {{"-v"},
       100,
       text(BANNER) + failure_report(100),
       kTooFew + "ruzuda: -v" + kNotAnOption + "\n"},
      {{"--help", "/A"},
       100,
       text(BANNER) + failure_report(100),
       "ruzuda: --help" + kNotAnOption + "; the arguments after it were not read\n"},
      {{"/A", "/P", "--version"},
       100,
       text(BANNER) + failure_report(100),
       "ruzuda: --version" + kNotAnOption + "\n"},
      {{"--version", "--help"},
       100,
       text(BANNER) + failure_report(100),
       "ruzuda: --version" + kNotAnOption + "; the arguments after it were not read\n"},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " ..." : ""));
    TempDir dir;
    const auto run = run_ruzuda(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no file is opened or created";
  }
}

}  // namespace
}  // namespace ruzuda

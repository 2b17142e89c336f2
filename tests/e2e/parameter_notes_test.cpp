// A parameter error (100) names on standard error each argument that was
// refused and why; standard output keeps its framed report, byte for byte, and
// no file is opened or created.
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

const std::string kTooFew =
    "ruzuda: too few arguments: a run takes at least two options, such as /A and /P\n";
const std::string kNotAnOption =
    ": not an option: an option begins with \"/\", and a file name follows its letter with no "
    "blank (/Aname)";
const std::string kRestUnread = "; the arguments after it were not read";
const std::string kOptions = "; the options are /A /P /X /H /U /M /B /C\n";
const std::string kOverwriteOrAppend =
    ": the one overwrites an output file that holds data, the other appends to it\n";
const std::string kMarks =
    ": the one transfers the classification marks unchanged, the other converts them\n";

struct ParameterCase {
  std::vector<std::string> args;
  std::string err;
  // Wine hands the Windows program its arguments through UTF-16, where a byte
  // that is no UTF-8 does not survive.
  bool posix_only = false;
};

const ParameterCase kCases[] = {
    {{}, kTooFew},
    {{"/A"}, kTooFew},
    // A lone argument is told of as well when it would be refused on its own.
    {{"--foo"}, kTooFew + "ruzuda: --foo" + kNotAnOption + "\n"},
    {{"/Z"}, kTooFew + "ruzuda: /Z: unknown option letter 'Z'" + kOptions},
    {{"/A", "VELM01.DAT"}, "ruzuda: VELM01.DAT" + kNotAnOption + "\n"},
    // Nothing after a name apart from its option is read, so /Z is not named.
    {{"/A", "foo", "/Z"}, "ruzuda: foo" + kNotAnOption + kRestUnread + "\n"},
    {{"/A", "", "/P"}, "ruzuda: an empty argument" + kNotAnOption + kRestUnread + "\n"},
    {{"/", "/A", "/P"}, "ruzuda: /: no option letter after \"/\"" + kOptions},
    {{"/A", "/P", "/1"}, "ruzuda: /1: unknown option letter '1'" + kOptions},
    {{"/A", "/P", "/\x82\xa0"}, "ruzuda: /\x82\xa0: unknown option letter 0x82" + kOptions, true},
    // The pair is named as written, the later argument first.
    {{"/Uxyz", "/A", "/P", "/m"},
     "ruzuda: /m: not allowed together with /Uxyz" + kOverwriteOrAppend},
    {{"/M", "/A", "/P", "/U"}, "ruzuda: /U: not allowed together with /M" + kOverwriteOrAppend},
    {{"/c", "/A", "/P", "/B"}, "ruzuda: /B: not allowed together with /c" + kMarks},
    // Every refused argument has its line, in the order they stand.
    {{"/Z", "/A", "/P", "/B", "/C", "/Y"},
     "ruzuda: /Z: unknown option letter 'Z'" + kOptions +
         "ruzuda: /C: not allowed together with /B" + kMarks +
         "ruzuda: /Y: unknown option letter 'Y'" + kOptions},
    // The last occurrence counts: the second /U is refused against /M as well.
    {{"/U", "/M", "/U"},
     "ruzuda: /M: not allowed together with /U" + kOverwriteOrAppend +
         "ruzuda: /U: not allowed together with /M" + kOverwriteOrAppend},
};

TEST(ParameterNote, NamesEachRefusedArgument) {
  for (const ParameterCase& c : kCases) {
    std::string label;
    for (const std::string& arg : c.args) label += "[" + arg + "]";
    SCOPED_TRACE(label);
    if (c.posix_only && test::testing_windows_program()) continue;
    TempDir dir;
    const auto run = run_ruzuda(dir.path(), c.args);
    EXPECT_EQ(run.status, 100);
    EXPECT_EQ(run.out, text(BANNER) + failure_report(100));
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no file is opened or created";
  }
}

}  // namespace
}  // namespace ruzuda

// Help and the version, asked for as the only argument in the shell's own way;
// any other command line is options of a run as before.
#include <iconv.h>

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

// Shift_JIS text as the UTF-8 a terminal of today shows.
std::string to_utf8(const std::string& sjis) {
  iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) return "(no converter)";
  std::string out(sjis.size() * 3, '\0');
  char* in = const_cast<char*>(sjis.data());
  std::size_t in_left = sjis.size();
  char* next = out.data();
  std::size_t out_left = out.size();
  const std::size_t converted = iconv(converter, &in, &in_left, &next, &out_left);
  iconv_close(converter);
  if (converted == static_cast<std::size_t>(-1)) return "(not converted)";
  out.resize(out.size() - out_left);
  return out;
}

const std::string kHelpGuide =
    "\n"
    "Options, each one argument; the letter may be lower case:\n"
    "  /A[file]  the VELM file (VELM01.DAT)   /P[file]  the QUON file (QUON01.DAT)\n"
    "            of /A and /P, the one given first is read and the other written\n"
    "  /X[file]  the comment data file (VELM@MRK.DAT)\n"
    "  /H[file]  the interface file, which names the comment data file (VELM@SYD.DAT)\n"
    "  /U, /M    overwrite, or append to, an output file that holds data\n"
    "  /B, /C    carry the classification marks over unchanged, or convert them\n"
    "A file name follows its letter with no blank; one without a period gets \".DAT\".\n";
// The last line names the manual: the manual page, or on Windows the page
// that comes beside the program.
const std::string kManPageLine = "ruzuda --version shows the version; man ruzuda tells the rest.\n";
const std::string kHtmlManualLine =
    "ruzuda --version shows the version; the manual ruzuda.html tells the rest.\n";

// text without its CRs.
std::string without_cr(std::string text) {
  std::erase(text, '\r');
  return text;
}

// text with each line feed as CR LF, as the Windows program ends the lines
// of its help on a pipe.
std::string crlf_lines(const std::string& text) {
  std::string lines;
  for (const char c : text) {
    if (c == '\n') lines.push_back('\r');
    lines.push_back(c);
  }
  return lines;
}

// The help as a person reads it: the banner and the usage box in UTF-8, then
// the options in English.
std::string help_text() {
  std::string out = text(BANNER);
  for (std::string_view line : USAGE_BOX) out += "\n" + text(line);
  return to_utf8(out + "\n") + kHelpGuide + kManPageLine;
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

// "/?" among other arguments is an option letter like any other, and none.
const std::string kUnknownQuestion =
    "ruzuda: /?: unknown option letter '?'; the options are /A /P /X /H /U /M /B /C\n";

TEST(StandaloneRequest, OnlyAsTheOnlyArgument) {
  const RequestCase cases[] = {
      {{"--help"}, 0, help_text()},
      {{"-h"}, 0, help_text()},
      {{"/?"}, 0, help_text()},
      {{"--version"}, 0, "ruzuda " RUZUDA_VERSION "\n"},
      // Everything else is parsed as options, and none of these is one.
      {{"/?", "/A"}, 100, text(BANNER) + failure_report(100), kUnknownQuestion},
      {{"/A", "/P", "/?"}, 100, text(BANNER) + failure_report(100), kUnknownQuestion},
      {{"/??"},
       100,
       text(BANNER) + failure_report(100),
       kTooFew +
           "ruzuda: /??: unknown option letter '?'; the options are /A /P /X /H /U /M /B /C\n"},
      {{"-?"},
       100,
       text(BANNER) + failure_report(100),
       kTooFew + "ruzuda: -?" + kNotAnOption + "\n"},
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
    const auto run = run_ruzuda(dir.path(), c.args, {.plain_locale = true});
    EXPECT_EQ(run.status, c.status);
    if (test::testing_windows_program() && c.status == 0 && c.args.front() != "--version") {
      // On a pipe the Windows program writes the help in the system's code
      // page, which the C locale makes one without Japanese; the English stays.
      EXPECT_TRUE(run.out.ends_with(crlf_lines("\n" + kHelpGuide + kHtmlManualLine))) << run.out;
      EXPECT_NE(run.out.find(text(BANNER)), 0u) << "not left in Shift_JIS";
      EXPECT_EQ(crlf_lines(without_cr(run.out)), run.out) << "a line not ended in CR LF";
    } else if (test::testing_windows_program() && c.status == 0) {
      EXPECT_EQ(run.out, crlf_lines(c.out));
    } else {
      EXPECT_EQ(run.out, c.out);
    }
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no file is opened or created";
  }
}

// The help goes to a pipe (ruzuda --help | less) in the locale's character set,
// the plain C locale's being taken for UTF-8; every other output on a pipe keeps
// its Shift_JIS bytes whatever the locale.
TEST(StandaloneRequest, HelpOnAPipeIsInTheLocalesCharacterSet) {
  SKIP_FOR_WINDOWS_PROGRAM("the Windows program follows the code page, not the locale");
  struct LocaleCase {
    const char* locale;
    std::vector<std::string> args;
    std::string out;
  };
  const LocaleCase cases[] = {
      {"C", {"--help"}, help_text()},
      {"C.UTF-8", {"-h"}, help_text()},
      {"C.UTF-8", {"--version"}, "ruzuda " RUZUDA_VERSION "\n"},
      {"C.UTF-8", {"/A", "/Z"}, text(BANNER) + failure_report(100)},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.args.front());
    TempDir dir;
    const auto run = run_ruzuda(dir.path(), c.args, {.locale = c.locale});
    EXPECT_EQ(run.out, c.out);
  }
  // Spelled out, so that a wrong conversion cannot hide behind the same one twice.
  TempDir dir;
  const auto run = run_ruzuda(dir.path(), {"--help"}, {.locale = "C.UTF-8"});
  EXPECT_TRUE(run.out.starts_with(
      reinterpret_cast<const char*>(u8"～クオンテリア⇔ＶＥＬＭファイル変換～V1.00～\n┌")))
      << run.out;
  EXPECT_NE(run.out.find(reinterpret_cast<const char*>(u8"\n│【使い方】  ")), std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace ruzuda

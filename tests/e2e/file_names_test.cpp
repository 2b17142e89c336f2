// Names that no file of a run can have: a name that ends in a directory
// separator names a folder, and on Windows CON, AUX, COM1 and the others name
// devices in every folder. Each is refused with its file's open error before
// any file is created. A character device named by its full path (/dev/null)
// is opened as it is, without ".DAT".
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/expected_output.h"
#include "support/sample_contacts.h"
#include "support/test_support.h"
#include "text/console_texts.h"

namespace ruzuda {
namespace {

using test::failure_report;
using test::Files;
using test::files_in;
using test::read_file;
using test::run_ruzuda;
using test::success_line;
using test::TempDir;
using test::text;
using test::write_file;

struct NameCase {
  const char* label;
  std::vector<std::string> args;
  int status;
  std::string err;
};

// The files every case starts with: a VELM input, a QUON input, a folder.
void create_inputs(const TempDir& dir) {
  write_file(dir.file("V.DAT"), test::velm_records(2));
  write_file(dir.file("Q.TXT"), test::quon_lines(2));
  std::filesystem::create_directory(dir.file("adir"));
}

void expect_refused_with_nothing_created(const NameCase& c) {
  SCOPED_TRACE(c.label);
  TempDir dir;
  create_inputs(dir);
  const Files before = files_in(dir.path());
  const auto run = run_ruzuda(dir.path(), c.args, {.plain_locale = true});
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, text(BANNER) + failure_report(c.status));
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(files_in(dir.path()), before);
}

std::string folder_note(const std::string& name, const std::string& what) {
  return "ruzuda: " + name + ": cannot open the " + what +
         ": it names a folder: the name ends in \"" + name.substr(name.size() - 1) + "\"\n";
}

TEST(FileNames, AFolderNameIsRefusedBeforeAnyFileIsCreated) {
  std::vector<NameCase> cases = {
      {"VELM input", {"/Aadir/", "/POUT"}, 101, folder_note("adir/", "VELM file")},
      {"VELM output", {"/PQ.TXT", "/Aadir/"}, 101, folder_note("adir/", "VELM file")},
      {"QUON output", {"/AV.DAT", "/Padir/"}, 102, folder_note("adir/", "QUON file")},
      // The VELM output is opened before the QUON input, and is not created.
      {"QUON input", {"/Padir/", "/AOUT"}, 102, folder_note("adir/", "QUON file")},
      {"a folder that does not exist",
       {"/Pnone/", "/AOUT"},
       102,
       folder_note("none/", "QUON file")},
      {"comment data",
       {"/AV.DAT", "/POUT", "/Xadir/"},
       103,
       folder_note("adir/", "comment data file")},
      {"interface", {"/AV.DAT", "/POUT", "/Hadir/"}, 104, folder_note("adir/", "interface file")},
  };
  if (test::testing_windows_program()) {
    cases.push_back(
        {"a backslash", {"/Padir\\", "/AOUT"}, 102, folder_note("adir\\", "QUON file")});
  }
  for (const NameCase& c : cases) expect_refused_with_nothing_created(c);
}

std::string device_note(const std::string& name, const std::string& what) {
  return "ruzuda: " + name + ": cannot open the " + what +
         ": it names a device, not a file (Windows takes CON, PRN, AUX, COM1 to COM9 and LPT1 to "
         "LPT9 for devices in every folder and with any extension)\n";
}

TEST(FileNames, AWindowsDeviceNameIsRefusedBeforeAnyFileIsCreated) {
  if (!test::testing_windows_program()) GTEST_SKIP() << "on POSIX these are plain file names";
  const NameCase cases[] = {
      {"COM1 as the QUON output", {"/AV.DAT", "/PCOM1"}, 102, device_note("COM1.DAT", "QUON file")},
      {"AUX.TXT as the QUON output",
       {"/AV.DAT", "/PAUX.TXT"},
       102,
       device_note("AUX.TXT", "QUON file")},
      {"con in a folder as the VELM input",
       {"/Aadir\\con", "/POUT"},
       101,
       device_note("adir\\con.DAT", "VELM file")},
      {"lpt9 as the VELM output", {"/PQ.TXT", "/Alpt9.x"}, 101, device_note("lpt9.x", "VELM file")},
      {"prn as the QUON input", {"/PPrn", "/AOUT"}, 102, device_note("Prn.DAT", "QUON file")},
      {"comment data",
       {"/AV.DAT", "/POUT", "/XCOM2.DAT"},
       103,
       device_note("COM2.DAT", "comment data file")},
      {"interface", {"/AV.DAT", "/POUT", "/HAUX"}, 104, device_note("AUX.DAT", "interface file")},
  };
  for (const NameCase& c : cases) expect_refused_with_nothing_created(c);
}

// /dev/null is an empty input and an output that takes everything, as it is
// for any other program; /dev/null.DAT is no file anyone means.
TEST(FileNames, ACharacterDeviceByItsFullPathIsTakenAsItIs) {
  SKIP_FOR_WINDOWS_PROGRAM("POSIX device paths");
  const bool completed_name_there = test::file_exists("/dev/null.DAT");
  struct Case {
    std::vector<std::string> args;
    int records;
  };
  const Case cases[] = {{{"/AV.DAT", "/P/dev/null", "/U"}, 2}, {{"/P/dev/null", "/AOUT"}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    TempDir dir;
    create_inputs(dir);
    const auto run = run_ruzuda(dir.path(), c.args, {.plain_locale = true});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with(success_line(static_cast<std::uint64_t>(c.records))));
    EXPECT_EQ(run.err, "");
  }
  if (!completed_name_there) {
    EXPECT_FALSE(test::file_exists("/dev/null.DAT"));
    std::filesystem::remove("/dev/null.DAT");
  }
}

}  // namespace
}  // namespace ruzuda

#include "platform/console.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_process.h"
#include "support/test_support.h"

namespace ruzuda {
namespace {

using test::Pipe;
using test::Pty;

std::string utf8(std::u8string_view text) {
  return {text.begin(), text.end()};
}

// "～クオンテリア" in code page 932 and in UTF-8 (～ is U+FF5E there).
const std::string kProductSjis = "\x81\x60\x83\x4e\x83\x49\x83\x93\x83\x65\x83\x8a\x83\x41";
const std::string kProductUtf8 = utf8(u8"～クオンテリア");

// Pipe sized so that no test's output ever fills it: a blocked write would hang
// the test instead of failing it.
constexpr int kPipeCapacity = 1 << 18;

class ConsoleToPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pipe_.read_end, 0);
    ASSERT_GE(fcntl(pipe_.read_end, F_SETPIPE_SZ, kPipeCapacity), kPipeCapacity);
    console_open(console_, pipe_.write_end);
  }
  void TearDown() override { console_close(console_); }

  // How many bytes have reached the pipe and wait there.
  std::size_t arrived() const {
    int count = 0;
    ioctl(pipe_.read_end, FIONREAD, &count);
    return static_cast<std::size_t>(count);
  }

  std::string take_arrived() {
    std::string bytes(arrived(), '\0');
    if (!bytes.empty() && !test::read_exactly(pipe_.read_end, bytes.data(), bytes.size())) {
      return "<read failed>";
    }
    return bytes;
  }

  Pipe pipe_;
  Console console_;
};

TEST_F(ConsoleToPipe, BytesArriveExactlyAsPrintedAndInOrder) {
  // A progress redraw per record, Shift_JIS text, bytes that mean nothing to a
  // terminal, and one block larger than everything the console holds back.
  const std::string big_block(70 * 1024, '\x82');
  const std::vector<std::string_view> pieces = {
      "\x1b[s", " 12%", "\x1b[u", kProductSjis, std::string_view("\0", 1), "\xff\xfe", "\n"};
  std::string expected;
  for (int record = 0; record < 2000; ++record) {
    for (std::string_view piece : pieces) {
      console_print(console_, piece);
      expected += piece;
    }
    if (record == 1000) {
      console_print(console_, big_block);
      expected += big_block;
    }
  }
  console_close(console_);
  EXPECT_EQ(take_arrived(), expected);
}

TEST_F(ConsoleToPipe, RepeatedRedrawsArriveAsThatManySingleOnes) {
  // Texts the buffer holds a whole number of and a broken number of times, a
  // one-byte one, and counts that fill it several times over (in all less
  // than the pipe holds).
  const std::string progress =
      "\x1b[u\x82\xbd\x82\xbe\x82\xa2\x82\xdc\x95\xcf\x8a\xb7"
      "\x92\x86 (  7% / 100% )";
  const struct {
    std::string text;
    std::size_t times;
  } runs[] = {{progress, 0},    {progress, 1},      {"\r", 3},
              {progress, 2000}, {"abcdefg", 12000}, {std::string(1000, 'r'), 70},
              {progress, 2}};
  std::string expected;
  for (const auto& run : runs) {
    console_print(console_, "\n");
    expected += "\n";
    console_redraw_repeated(console_, run.text, run.times);
    for (std::size_t k = 0; k < run.times; ++k) expected += run.text;
    // What is pending never grows past what the console holds back.
    EXPECT_LE(expected.size() - arrived(), std::size_t{64 * 1024});
  }
  console_close(console_);
  EXPECT_EQ(take_arrived(), expected);
}

TEST_F(ConsoleToPipe, RepeatedRedrawsWaitWhileTheConsoleIsHeld) {
  console_hold(console_);
  console_redraw_repeated(console_, "  5%", 100);
  EXPECT_EQ(arrived(), 0u);
  console_flush(console_);
  std::string expected;
  for (int k = 0; k < 100; ++k) expected += "  5%";
  EXPECT_EQ(take_arrived(), expected);
}

// More than the console's buffer, printed while it is held: nothing goes out,
// not even what follows once the buffer has overflowed, until the flush hands
// on every byte in order.
TEST_F(ConsoleToPipe, AHeldConsoleCollectsBeyondItsBufferUntilTheFlush) {
  const std::string line(1000, 'r');
  const std::string block(100 * 1024, 'b');
  const struct {
    const char* what;
    void (*overfill)(Console&, const std::string&, const std::string&);
    std::string bytes;  // what the overfilling prints
  } cases[] = {
      {"many prints",
       [](Console& console, const std::string& line, const std::string&) {
         for (int i = 0; i < 80; ++i) console_print(console, line);
       },
       std::string(80 * 1000, 'r')},
      {"one print larger than the buffer",
       [](Console& console, const std::string&, const std::string& block) {
         console_print(console, "<");
         console_print(console, block);
       },
       "<" + block},
      {"a redraw repeated",
       [](Console& console, const std::string&, const std::string&) {
         console_redraw_repeated(console, " 42%", 20000);
       },
       [] {
         std::string bytes;
         for (int i = 0; i < 20000; ++i) bytes += " 42%";
         return bytes;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    console_flush(console_);
    console_hold(console_);
    console_print(console_, "banner\n");
    c.overfill(console_, line, block);
    EXPECT_EQ(arrived(), 0u);
    console_print(console_, "after\n");
    EXPECT_EQ(arrived(), 0u);
    console_flush(console_);
    EXPECT_TRUE(take_arrived() == "banner\n" + c.bytes + "after\n");
  }
}

TEST_F(ConsoleToPipe, PrintsInQuickSuccessionWaitForTheFlush) {
  console_flush(console_);
  const std::int64_t start = test::now_ms();
  console_print(console_, "\x1b[s");
  console_print(console_, "  1%");
  console_print(console_, "\x1b[u");
  // The promise holds only within 20 ms of the flush; a machine too busy to print
  // three texts that fast shows nothing either way.
  if (test::now_ms() - start < 15) {
    EXPECT_EQ(arrived(), 0u);
  }
  console_flush(console_);
  EXPECT_EQ(take_arrived(), "\x1b[s  1%\x1b[u");
}

TEST_F(ConsoleToPipe, PrintAfterAQuietSpellGoesOutAtOnce) {
  console_flush(console_);
  test::sleep_ms(25);
  console_print(console_, kProductSjis);
  EXPECT_EQ(take_arrived(), kProductSjis);
}

TEST_F(ConsoleToPipe, ManyPendingBytesGoOutWithoutWaitingForTheClock) {
  console_flush(console_);
  const std::string line(1000, 'r');
  for (int i = 0; i < 80; ++i) console_print(console_, line);
  EXPECT_GE(arrived(), std::size_t{64 * 1024 - 1000});
  console_flush(console_);
  EXPECT_EQ(take_arrived(), std::string(80 * 1000, 'r'));
}

TEST_F(ConsoleToPipe, CloseHandsOverWhatIsPending) {
  console_flush(console_);
  console_print(console_, "\n   1234 records");
  console_close(console_);
  EXPECT_EQ(take_arrived(), "\n   1234 records");
}

TEST_F(ConsoleToPipe, ReaderGoneLosesTheTextButNothingElse) {
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  pipe_.close_read_end();
  for (int i = 0; i < 100; ++i) console_print(console_, std::string(1000, 'x'));
  console_close(console_);
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_TRUE(console_.pending.empty());
}

// Where the child's console writes: a terminal (as seen through the pty master)
// or a pipe.
enum class Sink { kTerminal, kPipe };

constexpr int kLocaleMissing = 77;

struct ChildLocale {
  const char* name;               // LC_ALL for the child
  const char* locpath = nullptr;  // LOCPATH, for a locale built by the test
  const char* codeset = nullptr;  // when set, the child checks the locale has it
};

// Runs console_open, the prints and console_close in a child with the given
// locale, and returns every byte that came out at the other end. A terminal
// does no output processing here, so a line feed stays a line feed.
std::string child_console_output(Sink sink, const ChildLocale& locale,
                                 const std::vector<std::string>& prints, int& exit_code) {
  Pty pty;
  Pipe pipe;
  int out_fd = pipe.write_end;
  int in_fd = pipe.read_end;
  if (sink == Sink::kTerminal) {
    termios settings{};
    tcgetattr(pty.slave, &settings);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(pty.slave, TCSANOW, &settings);
    out_fd = pty.slave;
    in_fd = pty.master;
  }
  exit_code = -1;
  if (in_fd < 0 || out_fd < 0) return "<no pty or pipe>";
  const pid_t pid = fork();
  if (pid == 0) {
    if (locale.locpath != nullptr) setenv("LOCPATH", locale.locpath, 1);
    setenv("LC_ALL", locale.name, 1);
    if (locale.codeset != nullptr) {
      const locale_t loaded = newlocale(LC_CTYPE_MASK, "", nullptr);
      if (loaded == nullptr || std::strcmp(nl_langinfo_l(CODESET, loaded), locale.codeset) != 0) {
        _exit(kLocaleMissing);
      }
    }
    Console console;
    console_open(console, out_fd);
    for (const std::string& text : prints) console_print(console, text);
    console_close(console);
    _exit(0);
  }
  pty.close_slave();
  pipe.close_write_end();
  const std::string output = test::read_until_end(in_fd);
  int status = 0;
  if (test::wait_child(pid, status) && WIFEXITED(status)) exit_code = WEXITSTATUS(status);
  return output;
}

struct OutputCase {
  const char* name;
  Sink sink;
  const char* locale;
  std::vector<std::string> prints;
  std::string shown;
};

void PrintTo(const OutputCase& c, std::ostream* out) {
  *out << c.name;
}

class ConsoleOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(ConsoleOutput, ShowsTheTextInTheCharacterSetOfItsPlace) {
  const OutputCase& c = GetParam();
  int exit_code = 0;
  const std::string output = child_console_output(c.sink, {c.locale}, c.prints, exit_code);
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(output, c.shown);
}

// "ア" in code page 932.
const std::string kA = "\x83\x41";

INSTANTIATE_TEST_SUITE_P(
    Places, ConsoleOutput,
    ::testing::Values(
        OutputCase{
            "Utf8Terminal", Sink::kTerminal, "C.UTF-8", {kProductSjis, "\n"}, kProductUtf8 + "\n"},
        OutputCase{"CursorSequencesPassUnchanged",
                   Sink::kTerminal,
                   "C.UTF-8",
                   {"\x1b[s", " 50%", "\x1b[u", "\x1b[s", "100%", "\x1b[u"},
                   "\x1b[s 50%\x1b[u\x1b[s100%\x1b[u"},
        OutputCase{"PlainCLocaleTerminalIsTakenForUtf8",
                   Sink::kTerminal,
                   "C",
                   {kProductSjis},
                   kProductUtf8},
        OutputCase{"PosixLocaleTerminalIsTakenForUtf8",
                   Sink::kTerminal,
                   "POSIX",
                   {kProductSjis},
                   kProductUtf8},
        OutputCase{"UnknownLocaleIsThePlainOne",
                   Sink::kTerminal,
                   "xx_XX.NOSUCHSET",
                   {kProductSjis},
                   kProductUtf8},
        // 0x85 0x40 is a lead and trail byte with no character in code page 932.
        OutputCase{"UndefinedCharacterShowsAsOneQuestionMark",
                   Sink::kTerminal,
                   "C.UTF-8",
                   {"A\x85\x40" + kA},
                   utf8(u8"A?ア")},
        OutputCase{"LeadByteBeforeLineFeedKeepsTheLineFeed",
                   Sink::kTerminal,
                   "C.UTF-8",
                   {"\x81\nA"},
                   "?\nA"},
        OutputCase{"CharacterCutOffAtTheEndOfAPrint",
                   Sink::kTerminal,
                   "C.UTF-8",
                   {kA + "\x83", "\n"},
                   utf8(u8"ア?\n")},
        OutputCase{"PipeGetsTheRawBytesWhateverTheLocale",
                   Sink::kPipe,
                   "C.UTF-8",
                   {kProductSjis, "\x1b[s\x85\x40\x81\n"},
                   kProductSjis + "\x1b[s\x85\x40\x81\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A locale with ISO-8859-1 as its set: an installed one, else one built into dir
// with localedef. name stays empty when there is neither.
ChildLocale latin1_locale(const test::TempDir& dir, std::string& name, std::string& locpath) {
  for (const char* candidate : {"en_US.ISO-8859-1", "en_US.iso88591", "de_DE.ISO-8859-1",
                                "de_DE.iso88591", "fr_FR.ISO-8859-1"}) {
    const locale_t loaded = newlocale(LC_CTYPE_MASK, candidate, nullptr);
    if (loaded == nullptr) continue;
    const bool latin1 = std::strcmp(nl_langinfo_l(CODESET, loaded), "ISO-8859-1") == 0;
    freelocale(loaded);
    if (latin1) {
      name = candidate;
      return {name.c_str(), nullptr, "ISO-8859-1"};
    }
  }
  name = "en_US.ISO-8859-1";
  locpath = dir.path();
  const std::string command =
      "localedef -i en_US -f ISO-8859-1 '" + dir.file(name) + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) == -1) name.clear();
  struct stat info;
  if (stat((dir.file(name) + "/LC_CTYPE").c_str(), &info) != 0) name.clear();
  return {name.c_str(), locpath.c_str(), "ISO-8859-1"};
}

TEST(ConsoleOnLatin1Terminal, CharacterTheSetLacksShowsAsQuestionMark) {
  const test::TempDir dir;
  std::string name, locpath;
  const ChildLocale locale = latin1_locale(dir, name, locpath);
  if (name.empty()) GTEST_SKIP() << "no ISO-8859-1 locale installed and localedef failed";
  int exit_code = 0;
  // "×" (0x81 0x7E) exists in ISO-8859-1 as 0xD7; "ア" does not.
  const std::string output =
      child_console_output(Sink::kTerminal, locale, {"\x81\x7e" + kA + " A\n"}, exit_code);
  if (exit_code == kLocaleMissing) GTEST_SKIP() << "the child could not load " << name;
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(output, "\xd7? A\n");
}

}  // namespace
}  // namespace ruzuda

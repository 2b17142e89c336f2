// The words the program adds are in the person's language and in the character
// set their lines go out in: a parameter error, --help, refused comment data, a
// failed open, a warning and a refused line under the locales of a table, and
// under Wine for a Japanese and an English user, with the commands of the
// hints that the user's Windows has. Standard output keeps its
// Shift_JIS bytes (the help aside, which is for a person), names go into the
// notes as they were typed, and a field's Shift_JIS text is shown in the set
// where the set has its characters, else by its bytes.
#include <iconv.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "support/expected_output.h"
#include "support/test_support.h"
#include "text/console_texts.h"
#include "text/words.h"

namespace ruzuda {
namespace {

using test::comment_data;
using test::failure_report;
using test::run_ruzuda;
using test::TempDir;
using test::text;

// text in to_set, from from_set; "(not converted)" where a character is not in
// to_set, so that a wrong expectation shows.
std::string converted(std::string_view text, const char* to_set, const char* from_set = "UTF-8") {
  if (std::string_view(to_set) == from_set) return std::string(text);
  const iconv_t converter = iconv_open(to_set, from_set);
  if (converter == reinterpret_cast<iconv_t>(-1)) return "(no converter)";
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* next = out.data();
  std::size_t out_left = out.size();
  const std::size_t result = iconv(converter, &in, &in_left, &next, &out_left);
  iconv_close(converter);
  if (result == static_cast<std::size_t>(-1)) return "(not converted)";
  out.resize(out.size() - out_left);
  return out;
}

std::string utf8(std::u8string_view text) {
  return {text.begin(), text.end()};
}

// text with each line feed as CR LF.
std::string crlf_lines(std::string_view text) {
  std::string lines;
  for (const char c : text) {
    if (c == '\n') lines.push_back('\r');
    lines.push_back(c);
  }
  return lines;
}

// The notes in both languages, spelled out rather than taken from the
// catalogue, so that a Japanese text that never reaches the line shows.
struct Notes {
  std::string unknown_letter;  // of /A /Z
  std::string comment_data;    // after "ruzuda: <name>: "
};

const Notes kEnglishNotes = {
    "ruzuda: /Z: unknown option letter 'Z'; the options are /A /P /X /H /U /M /B /C\n",
    "not comment data: entry 5 begins with the byte 0x4B ('K'), not with a letter A to J\n",
};
const Notes kJapaneseNotes = {
    utf8(u8"ruzuda: /Z: 'Z'というオプション文字はありません。オプションは/A /P /X /H /U /M "
         u8"/B /Cです\n"),
    utf8(u8"コメントデータではありません: エントリ5の先頭がバイト0x4B ('K')で、A～Jの英字では"
         u8"ありません\n"),
};

const std::string kCommentName = utf8(u8"マーク.DAT");

// Which characters of a file's Shift_JIS text the lines can show.
enum class Shown {
  kAll,      // a set that has every character of code page 932 (UTF-8, CP932)
  kJisOnly,  // EUC-JP, which lacks NEC's special characters such as ①
  kNoKanji,  // a set of Latin letters
};

struct LocaleCase {
  const char* name;
  const char* locale;    // LC_ALL
  const char* language;  // LANGUAGE, or none
  Language words;
  const char* words_set;  // the set of the words on standard error, and of the help
  const char* name_set;   // the set the comment data's name is typed and shown in
  Shown shown = Shown::kAll;
};

std::string locale_directory() {
  return RUZUDA_TEST_LOCALES;
}

// Whether the program can be run in the case's locale: the C library's own,
// or one that the tests made (make_locales.cmake).
bool locale_at_hand(const LocaleCase& c) {
  const std::string_view locale = c.locale;
  return locale == "C" || locale == "C.UTF-8" ||
         std::filesystem::exists(locale_directory() + "/" + c.locale + "/LC_CTYPE");
}

void PrintTo(const LocaleCase& c, std::ostream* out) {
  *out << "LC_ALL=" << c.locale << (c.language ? std::string(" LANGUAGE=") + c.language : "");
}

class WordsInLocale : public ::testing::TestWithParam<LocaleCase> {
 protected:
  void SetUp() override {
    const LocaleCase& c = GetParam();
    if (!locale_at_hand(c)) {
      GTEST_SKIP() << "the locale " << c.locale << " could not be made here: localedef and "
                   << "Debian's locales package make it";
    }
    options_ = {.locale = c.locale, .language = c.language, .locale_path = locale_path_.c_str()};
  }

  const std::string locale_path_ = locale_directory();
  test::RunOptions options_;
  TempDir dir_;
};

// The POSIX program: the locale's messages category names the language, its
// character type the set; the console takes the C locale's for UTF-8.
class PosixWordsInLocale : public WordsInLocale {
 protected:
  void SetUp() override {
    SKIP_FOR_WINDOWS_PROGRAM("the Windows program asks Windows for the user's language");
    WordsInLocale::SetUp();
  }
};

// The Windows program under Wine, whose user's language follows the locale,
// and whose lines on a pipe go in the system's code page (932 for Japanese).
class WindowsWordsForUser : public WordsInLocale {
 protected:
  void SetUp() override {
    if (!test::testing_windows_program()) GTEST_SKIP() << "a test of the Windows program";
    WordsInLocale::SetUp();
  }
};

const Notes& notes_of(const LocaleCase& c) {
  return c.words == Language::kJapanese ? kJapaneseNotes : kEnglishNotes;
}

void expect_parameter_note(const LocaleCase& c, const std::string& dir,
                           const test::RunOptions& options) {
  const auto run = run_ruzuda(dir, {"/A", "/Z"}, options);
  EXPECT_EQ(run.status, 100);
  EXPECT_EQ(run.out, text(BANNER) + failure_report(100)) << "standard output keeps its bytes";
  EXPECT_EQ(run.err, converted(notes_of(c).unknown_letter, c.words_set));
}

// Returns what the program wrote on standard error.
std::string expect_comment_data_note(const LocaleCase& c, const std::string& dir,
                                     const test::RunOptions& options, const char* shown_set) {
  const std::string typed = converted(kCommentName, c.name_set);
  std::string data = comment_data();
  data[4 * 80] = 'K';
  test::write_file(dir + "/V.DAT", "");
  test::write_file(dir + "/" + typed, data);
  const auto run = run_ruzuda(dir, {"/AV.DAT", "/PQ.TXT", "/X" + typed}, options);
  EXPECT_EQ(run.status, 113);
  EXPECT_EQ(run.out, text(BANNER) + failure_report(113));
  EXPECT_EQ(run.err, "ruzuda: " + converted(kCommentName, shown_set) + ": " +
                         converted(notes_of(c).comment_data, c.words_set));
  return run.err;
}

// The help as the person reads it: the banner and the usage box, then the
// options in the person's language, all in the set of the person's terminal.
std::string help_in(const LocaleCase& c) {
  std::string console_texts = text(BANNER);
  for (std::string_view line : USAGE_BOX) console_texts += "\n" + text(line);
  const Words closing =
      test::testing_windows_program() ? kHelpClosingHtmlManual : kHelpClosingManPage;
  return converted(converted(console_texts + "\n", "UTF-8", "CP932") +
                       std::string(in_language(kHelpGuide, c.words)) +
                       std::string(in_language(closing, c.words)),
                   c.words_set);
}

TEST_P(PosixWordsInLocale, ParameterErrorHelpAndCommentData) {
  const LocaleCase& c = GetParam();
  {
    SCOPED_TRACE("a parameter error");
    expect_parameter_note(c, dir_.path(), options_);
  }
  {
    SCOPED_TRACE("--help");
    const auto run = run_ruzuda(dir_.path(), {"--help"}, options_);
    EXPECT_EQ(run.status, 0);
    if (std::string_view(c.words_set) == "ISO-8859-1") {
      // The box cannot be shown in Latin-1, but the English words can.
      EXPECT_TRUE(run.out.ends_with(std::string(kHelpClosingManPage.english))) << run.out;
    } else {
      EXPECT_EQ(run.out, help_in(c));
    }
  }
  SCOPED_TRACE("refused comment data");
  const std::string err = expect_comment_data_note(c, dir_.path(), options_, c.name_set);
  // The words byte for byte as well, so that a conversion in the test that
  // erred as the program's does could not hide it: "コメント" in each set.
  const std::string_view set = c.words_set;
  if (c.words == Language::kJapanese && set != "UTF-8") {
    const std::string comment =
        set == "CP932" ? "\x83\x52\x83\x81\x83\x93\x83\x67" : "\xA5\xB3\xA5\xE1\xA5\xF3\xA5\xC8";
    EXPECT_NE(err.find(".DAT: " + comment), std::string::npos) << err;
  }
}

// A date of no form, 不明①, and a line whose first field begins with 東.
const std::string kUnknownDate = "\x95\x73\x96\xBE\x87\x40";
const std::string kRefusedLine = "\x93\x8C\x8B\x9E" + std::string(52, ',') + "\r\n";

// The date as a note shows it, UTF-8 with the escapes of what cannot be shown.
std::string shown_date(Shown shown) {
  switch (shown) {
    case Shown::kAll:
      return utf8(u8"不明①");
    case Shown::kJisOnly:
      return utf8(u8"不明") + "\\x87\\x40";
    case Shown::kNoKanji:
      break;
  }
  return "\\x95\\x73\\x96\\xBE\\x87\\x40";
}

// Runs a failed open, a conversion with a warning and one with a refused line,
// and holds what standard error says to the case's words and set.
void expect_open_warning_and_refusal(const LocaleCase& c, const TempDir& dir,
                                     const test::RunOptions& options) {
  const bool japanese = c.words == Language::kJapanese;
  {
    SCOPED_TRACE("a failed open");
    const auto run = run_ruzuda(dir.path(), {"/ANOSUCH", "/PQ.TXT"}, options);
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.out, text(BANNER) + failure_report(101));
    // The system's reason follows in the system's words.
    const std::string start = japanese
                                  ? utf8(u8"ruzuda: NOSUCH.DAT: ＶＥＬＭファイルを開けません: ")
                                  : "ruzuda: NOSUCH.DAT: cannot open the VELM file: ";
    EXPECT_TRUE(run.err.starts_with(converted(start, c.words_set))) << run.err;
    EXPECT_GT(run.err.size(), converted(start, c.words_set).size() + 1) << run.err;
  }
  {
    SCOPED_TRACE("a warning");
    test::write_file(dir.file("Q.TXT"), std::string(6, ',') + "\"" + kUnknownDate + "\"," +
                                            std::string(45, ',') + "\r\n");
    const auto run = run_ruzuda(dir.path(), {"/PQ.TXT", "/AV.DAT", "/U"}, options);
    EXPECT_EQ(run.status, 0);
    const std::string note =
        japanese ? utf8(
                       u8"ruzuda: Q.TXT: 警告: 1行に、ＶＥＬＭファイルが受け付けない形式の日付が"
                       u8"あり、先頭の6バイトをそのままコピーしました（最初は1行目のフィールド7、"
                       u8"\"{F}\"を\"{F}\"として残しました）\n")
                 : "ruzuda: Q.TXT: warning: 1 line has a date in no form the VELM file takes, "
                   "copied as its first six bytes (first: line 1, field 7, \"{F}\" kept as "
                   "\"{F}\")\n";
    std::string expected = converted(note, c.words_set);
    const std::string date = converted(shown_date(c.shown), c.words_set);
    for (std::size_t at = expected.find("{F}"); at != std::string::npos;
         at = expected.find("{F}", at)) {
      expected.replace(at, 3, date);
    }
    EXPECT_EQ(run.err, expected);
  }
  {
    SCOPED_TRACE("the examples, which lose nothing");
    for (const char* name : {"QUON01.DAT", "VELM01.DAT"}) {
      test::write_file(dir.file(name),
                       test::read_file(std::string(RUZUDA_SOURCE_DIR) + "/examples/" + name));
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/PQUON01.DAT", "/AOUT.DAT", "/U", "/B"},
          std::vector<std::string>{"/AVELM01.DAT", "/POUT.TXT", "/U", "/B"}}) {
      const auto run = run_ruzuda(dir.path(), args, options);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
    }
  }
  SCOPED_TRACE("a refused line");
  test::write_file(dir.file("R.TXT"), kRefusedLine);
  const auto run = run_ruzuda(dir.path(), {"/PR.TXT", "/AW.DAT"}, options);
  EXPECT_EQ(run.status, 112);
  const bool kanji = c.shown != Shown::kNoKanji;
  const std::string refusal =
      japanese ? utf8(
                     u8"ruzuda: R.TXT: 1行目: ＱＵＯＮの行ではありません: フィールド1が二重引用符"
                     u8"で囲まれていません（先頭が文字0x93 0x8C ('東')です）。ＱＵＯＮの行では、"
                     u8"文字のあるフィールドはすべて二重引用符で囲み、中の二重引用符は二つ重ねま"
                     u8"せん\n"
                     u8"ruzuda: W.DAT: この実行で作ったファイルは空のままにしてあります\n")
      : kanji ? utf8(
                    u8"ruzuda: R.TXT: line 1: not a QUON line: field 1 is not in double quotes (it "
                    u8"begins with the character 0x93 0x8C ('東')); every field of a QUON line "
                    u8"that holds text stands in double quotes, and a double quote in it is never "
                    u8"doubled\n"
                    u8"ruzuda: W.DAT: the file this run created was left empty\n")
              : "ruzuda: R.TXT: line 1: not a QUON line: field 1 is not in double quotes (it "
                "begins with the byte 0x93); every field of a QUON line that holds text stands "
                "in double quotes, and a double quote in it is never doubled\n"
                "ruzuda: W.DAT: the file this run created was left empty\n";
  EXPECT_EQ(run.err, converted(refusal, c.words_set));
}

TEST_P(PosixWordsInLocale, FailedOpenWarningAndRefusedLine) {
  expect_open_warning_and_refusal(GetParam(), dir_, options_);
}

constexpr Language kJa = Language::kJapanese;
constexpr Language kEn = Language::kEnglish;

INSTANTIATE_TEST_SUITE_P(
    Locales, PosixWordsInLocale,
    ::testing::Values(
        LocaleCase{"C", "C", nullptr, kEn, "UTF-8", "UTF-8"},
        LocaleCase{"C_UTF8", "C.UTF-8", nullptr, kEn, "UTF-8", "UTF-8"},
        LocaleCase{"en_US_UTF8", "en_US.UTF-8", nullptr, kEn, "UTF-8", "UTF-8"},
        LocaleCase{"ja_JP_UTF8", "ja_JP.UTF-8", nullptr, kJa, "UTF-8", "UTF-8"},
        LocaleCase{"ja_JP_eucJP", "ja_JP.eucJP", nullptr, kJa, "EUC-JP", "EUC-JP", Shown::kJisOnly},
        LocaleCase{"ja_JP_SJIS", "ja_JP.SJIS", nullptr, kJa, "CP932", "CP932"},
        // LANGUAGE counts beside any locale but C, and only there.
        LocaleCase{"LANGUAGE_ja_in_C", "C", "ja", kEn, "UTF-8", "UTF-8"},
        LocaleCase{"LANGUAGE_ja_in_C_UTF8", "C.UTF-8", "ja", kJa, "UTF-8", "UTF-8"},
        LocaleCase{"LANGUAGE_ja_in_ja_JP_eucJP", "ja_JP.eucJP", "ja", kJa, "EUC-JP", "EUC-JP",
                   Shown::kJisOnly},
        LocaleCase{"LANGUAGE_en_in_ja_JP_UTF8", "ja_JP.UTF-8", "en", kEn, "UTF-8", "UTF-8"},
        // A set without Japanese characters keeps the words English.
        LocaleCase{"LANGUAGE_ja_in_Latin1", "en_US.ISO-8859-1", "ja", kEn, "ISO-8859-1", "UTF-8",
                   Shown::kNoKanji}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

TEST_P(WindowsWordsForUser, ParameterErrorHelpAndCommentData) {
  const LocaleCase& c = GetParam();
  {
    SCOPED_TRACE("a parameter error");
    expect_parameter_note(c, dir_.path(), options_);
  }
  {
    SCOPED_TRACE("--help");
    // On a pipe its lines end in CR LF, as standard error's do there, and the
    // last one names the manual that comes beside the program.
    const auto run = run_ruzuda(dir_.path(), {"--help"}, options_);
    EXPECT_EQ(run.status, 0);
    if (c.words == Language::kJapanese) {
      EXPECT_EQ(run.out, crlf_lines(help_in(c)));
    } else {
      const std::string english =
          std::string(kHelpGuide.english) + std::string(kHelpClosingHtmlManual.english);
      EXPECT_TRUE(run.out.ends_with(crlf_lines(english))) << run.out;
    }
  }
  {
    SCOPED_TRACE("refused comment data");
    // Typed in UTF-8, Wine's command line, shown in the line's code page; an
    // English user's code page may lack the name's characters.
    if (c.words == Language::kJapanese) {
      expect_comment_data_note(c, dir_.path(), options_, c.words_set);
    } else {
      std::string data = comment_data();
      data[4 * 80] = 'K';
      test::write_file(dir_.file("V.DAT"), "");
      test::write_file(dir_.file("M.DAT"), data);
      const auto run = run_ruzuda(dir_.path(), {"/AV.DAT", "/PQ.TXT", "/XM.DAT"}, options_);
      EXPECT_EQ(run.err, "ruzuda: M.DAT: " + kEnglishNotes.comment_data);
    }
  }
}

TEST_P(WindowsWordsForUser, FailedOpenWarningAndRefusedLine) {
  expect_open_warning_and_refusal(GetParam(), dir_, options_);
}

// The hints that name a command give Windows PowerShell's, and a Japanese
// Windows, whose Notepad saves Shift_JIS as "ANSI", names Notepad too.
TEST_P(WindowsWordsForUser, HintsNameWhatTheUsersWindowsHas) {
  const LocaleCase& c = GetParam();
  const bool japanese = c.words == Language::kJapanese;
  {
    SCOPED_TRACE("UTF-16 text");
    std::string utf16 = "\xFF\xFE";
    for (const char byte : std::string("\"A\",,,\"Ito\",\r\n")) utf16 += std::string{byte, '\0'};
    test::write_file(dir_.file("U.TXT"), utf16);
    const auto run = run_ruzuda(dir_.path(), {"/PU.TXT", "/AV.DAT", "/U"}, options_);
    EXPECT_EQ(run.status, 112);
    const std::string command =
        "powershell -Command \"[IO.File]::WriteAllText('U-SJIS.TXT', [IO.File]::ReadAllText("
        "'U.TXT', [Text.Encoding]::Unicode), [Text.Encoding]::GetEncoding(932))\"\n";
    const std::string warning =
        japanese ? utf8(
                       u8"ruzuda: U.TXT: 警告: UTF-16のテキストのようです（1行目がバイト順マーク"
                       u8"FF FEで始まっています）。ＱＵＯＮファイルはShift_JISで書かれている必要"
                       u8"があります。メモ帳の「名前を付けて保存」で文字コード「ANSI」を選んで保"
                       u8"存し直すか、次のコマンドで変換してください: ")
                 : "ruzuda: U.TXT: warning: the file looks like UTF-16 text (line 1 begins with "
                   "the byte-order mark FF FE), but a QUON file is Shift_JIS; convert it with: ";
    EXPECT_TRUE(run.err.ends_with(converted(warning, c.words_set) + command)) << run.err;
  }
  SCOPED_TRACE("contacts ended by CR alone");
  test::write_file(dir_.file("Q.TXT"), "\"A\",,,\"Ito\",\r\"B\",,,\"Sato\",\r");
  const auto run = run_ruzuda(dir_.path(), {"/PQ.TXT", "/AV.DAT", "/U"}, options_);
  EXPECT_EQ(run.status, 0);
  const std::string hint =
      japanese ? utf8(u8"。たとえば次のコマンドで直せます: ") : "; for example with: ";
  EXPECT_TRUE(run.err.ends_with(
      converted(hint, c.words_set) +
      "powershell -Command \"[IO.File]::WriteAllText('Q-CRLF.TXT', ([IO.File]::ReadAllText("
      "'Q.TXT', [Text.Encoding]::GetEncoding(28591)) -replace '\\r(?!\\n)', "
      "[Environment]::NewLine), [Text.Encoding]::GetEncoding(28591))\"\n"))
      << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Users, WindowsWordsForUser,
    ::testing::Values(LocaleCase{"Japanese", "ja_JP.UTF-8", nullptr, kJa, "CP932", "UTF-8"},
                      LocaleCase{"English", "en_US.UTF-8", nullptr, kEn, "UTF-8", "UTF-8",
                                 Shown::kNoKanji}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ruzuda

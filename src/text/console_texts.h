#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "text/result_code.h"
#include "text/sjis_literal.h"
#include "text/words.h"

namespace ruzuda {

// Every text the program shows, in Shift_JIS. Widths are part of the texts: the
// banner is 45 bytes, each message line and the border 70, each box line 66.

inline constexpr auto BANNER = sjis(u8"～クオンテリア⇔ＶＥＬＭファイル変換～V1.00～");

inline constexpr auto ERROR_BORDER =
    sjis(u8"＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊＊");

// One framed line per failure code, indexed by the code minus 100.
extern const std::array<std::string_view, kLastFailureCode - kFirstFailureCode + 1> RESULT_MESSAGES;

// The framed line of a failure code; empty for a code that is no failure.
std::string_view result_message(ResultCode code);

extern const std::array<std::string_view, 14> USAGE_BOX;

// The success line: the count right-aligned in this many columns (a longer
// number widens the line), then the suffix.
inline constexpr std::size_t kSuccessCountColumns = 9;
inline constexpr auto kSuccessCountSuffix = sjis(u8"件  正常に終了しました\n");
inline constexpr auto kStartMessage = sjis(u8"\nファイル変換開始\n");

inline constexpr auto kNoCommentDataMessage =
    sjis(u8"\nコメントデータファイルがＯＰＥＮ出来ない為");
inline constexpr auto kMarksAsIsMessage = sjis(u8"\n分類マークはそのまま転送します");
inline constexpr auto kMarkQuestionTitle = sjis(u8"\nどちらの転送方法ですか");
inline constexpr auto kMarkQuestionPrompt = sjis(u8"\n   （分類マーク：B　コメント：C）？　");
inline constexpr auto kMarksConvertMessage = sjis(u8"\n分類マークとコメントの変換を行います");

inline constexpr auto kQuonKindName = sjis(u8"ＱＵＯＮ");
inline constexpr auto kVelmKindName = sjis(u8"ＶＥＬＭ");
inline constexpr auto kExistingDataSuffix = sjis(u8"ファイル中にデータが存在します");
inline constexpr auto kAppendQuestionPrompt = sjis(u8"\n    追加しますか（追加：Y　上書：N）？　");
inline constexpr auto kOverwriteMessage = sjis(u8"\n上書きを行います");
inline constexpr auto kAppendMessage = sjis(u8"\n追加を行います");

// The progress line is "ただいま変換中 ( %3d % / 100 %)": the text before the
// three-column percentage and the text after it.
inline constexpr auto kProgressPrefix = sjis(u8"ただいま変換中 ( ");
inline constexpr std::string_view kProgressSuffix = " % / 100 %)";

// What --help adds after the usage box, in the person's language: the options
// in full, then the words of the system's that name --version and the manual.
// TRANSLATORS: at most 80 columns a line, a full-width character taking two.
inline constexpr Words kHelpGuide = words(
    "\n"
    "Options, each one argument; the letter may be lower case:\n"
    "  /A[file]  the VELM file (VELM01.DAT)   /P[file]  the QUON file (QUON01.DAT)\n"
    "            of /A and /P, the one given first is read and the other written\n"
    "  /X[file]  the comment data file (VELM@MRK.DAT)\n"
    "  /H[file]  the interface file, which names the comment data file (VELM@SYD.DAT)\n"
    "  /U, /M    overwrite, or append to, an output file that holds data\n"
    "  /B, /C    carry the classification marks over unchanged, or convert them\n"
    "A file name follows its letter with no blank; one without a period gets \".DAT\".\n");
// TRANSLATORS: the last line of the help, as for the options above.
inline constexpr Words kHelpClosingManPage =
    words("ruzuda --version shows the version; man ruzuda tells the rest.\n");
// TRANSLATORS: the last line of the help on Windows, where the manual comes as
// ruzuda.html in the program's folder, and in Japanese as ruzuda.ja.html.
inline constexpr Words kHelpClosingHtmlManual =
    words("ruzuda --version shows the version; the manual ruzuda.html tells the rest.\n");

}  // namespace ruzuda

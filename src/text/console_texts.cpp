/*
 * Builds the fixed lines of the failure messages and the usage box at compile time and hands them
 * out as string views. The converted bytes stay in two arrays private to this code, and the public
 * tables only point into them, so looking a line up copies no text. report_result gets its message
 * through result_message, which turns a code into an index, while print_usage_box walks USAGE_BOX
 * from top to bottom.
 */
#include "text/console_texts.h"

#include <utility>

namespace ruzuda {
namespace {

// Each line: "＊", its leading blanks, the text, its trailing blanks, "＊".
// Capacity for the UTF-8 spelling of a line, which is longer than its bytes.
inline constexpr std::size_t kLineCapacity = 256;

// A message is found by its place alone: code 100 is entry 0, code 119 is entry 19. Two lines
// swapped would still pass the size checks below and show the wrong message.
inline constexpr std::array kMessageLines = {
    sjis_in<kLineCapacity>(
        u8"＊ 　　　　　　　　パラメタエラーが発生しました　　　　　　　　　　 ＊"),  // 100
    sjis_in<kLineCapacity>(
        u8"＊ 　         ＶＥＬＭファイルＯＰＥＮエラーが発生しました　　　　　＊"),  // 101
    sjis_in<kLineCapacity>(
        u8"＊ 　         ＱＵＯＮファイルＯＰＥＮエラーが発生しました　　　　　＊"),  // 102
    sjis_in<kLineCapacity>(
        u8"＊ 　　　   コメントデータファイルＯＰＥＮエラーが発生しました　　　＊"),  // 103
    sjis_in<kLineCapacity>(
        u8"＊ 　　　外部ﾓｼﾞｭｰﾙｲﾝﾀﾌｪｰｽファイルＯＰＥＮエラーが発生しました　　　＊"),  // 104
    sjis_in<kLineCapacity>(
        u8"＊ 　         ＶＥＬＭファイルデータリードエラーが発生しました　　　＊"),  // 105
    sjis_in<kLineCapacity>(
        u8"＊ 　         ＱＵＯＮファイルデータリードエラーが発生しました　　　＊"),  // 106
    sjis_in<kLineCapacity>(
        u8"＊ 　  　　 コメントデータファイルデータリードエラーが発生しました　＊"),  // 107
    sjis_in<kLineCapacity>(
        u8"＊ 　　　外部ﾓｼﾞｭｰﾙｲﾝﾀﾌｪｰｽファイルデータリードエラーが発生しました　＊"),  // 108
    sjis_in<kLineCapacity>(
        u8"＊ 　         ＶＥＬＭファイルデータライトエラーが発生しました　　　＊"),  // 109
    sjis_in<kLineCapacity>(
        u8"＊ 　         ＱＵＯＮファイルデータライトエラーが発生しました　　　＊"),  // 110
    sjis_in<kLineCapacity>(
        u8"＊ 　         ＶＥＬＭデータエラーが発生しました　　　　　　　　　　＊"),  // 111
    sjis_in<kLineCapacity>(
        u8"＊ 　         ＱＵＯＮデータエラーが発生しました　　　　　　　　　　＊"),  // 112
    sjis_in<kLineCapacity>(
        u8"＊ 　  　　 コメントデータデータエラーが発生しました　　　　　　　　＊"),  // 113
    sjis_in<kLineCapacity>(
        u8"＊ 　　　外部ﾓｼﾞｭｰﾙｲﾝﾀﾌｪｰｽデータエラーが発生しました　　　　　　　　＊"),  // 114
    sjis_in<kLineCapacity>(
        u8"＊ 　         ＶＥＬＭファイルＣＬＯＳＥエラーが発生しました　　　　＊"),  // 115
    sjis_in<kLineCapacity>(
        u8"＊ 　         ＱＵＯＮファイルＣＬＯＳＥエラーが発生しました　　　　＊"),  // 116
    sjis_in<kLineCapacity>(
        u8"＊ 　  　　 コメントデータファイルＣＬＯＳＥエラーが発生しました　　＊"),  // 117
    sjis_in<kLineCapacity>(
        u8"＊ 　　　外部ﾓｼﾞｭｰﾙｲﾝﾀﾌｪｰｽファイルＣＬＯＳＥエラーが発生しました　　＊"),  // 118
    sjis_in<kLineCapacity>(
        u8"＊ 　　　　　　　　キー入力エラーが発生しました　　　　　　　　　　 ＊"),  // 119
};

// The border is 33 characters of two bytes each, 66 bytes; blanks fill the text lines to the same
// size so that the right edge lines up.
inline constexpr std::array kUsageLines = {
    sjis_in<kLineCapacity>(u8"┌───────────────────────────────┐"),
    sjis_in<kLineCapacity>(u8"│クオンテリア⇔ＶＥＬＭファイル変換 V1.00                      │"),
    sjis_in<kLineCapacity>(u8"│【使い方】                                                    │"),
    sjis_in<kLineCapacity>(u8"│  ☆クオンテリア→ＶＥＬＭ: RUZUDA /P[filename] /A[filename]  │"),
    sjis_in<kLineCapacity>(u8"│  ☆ＶＥＬＭ→クオンテリア: RUZUDA /A[filename] /P[filename]  │"),
    sjis_in<kLineCapacity>(u8"│   《その他のオプション》                                     │"),
    sjis_in<kLineCapacity>(u8"│      /Xfilename  コメントデータファイル名称                  │"),
    sjis_in<kLineCapacity>(u8"│      /Hfilename  外部モジュールインタフェースファイル名称    │"),
    sjis_in<kLineCapacity>(u8"│      /U     更新出力         /B     分類マーク転送           │"),
    sjis_in<kLineCapacity>(u8"│      /M     追加出力         /C     コメント転送             │"),
    sjis_in<kLineCapacity>(u8"│  filenameは省略すると、              filename中の拡張子は    │"),
    sjis_in<kLineCapacity>(u8"│    /Pは QUON01.DAT  /X VELM@MRK.DAT     ｢.｣が無い場合のみ    │"),
    sjis_in<kLineCapacity>(u8"│    /Aは VELM01.DAT  /H VELM@SYD.DAT        DATが付加されます │"),
    sjis_in<kLineCapacity>(u8"└───────────────────────────────┘"),
};

// Expands to lines[0].view(), lines[1].view() and so on. The views point into lines, which
// therefore has to outlive the result.
template <typename Lines, std::size_t... I>
constexpr auto views(const Lines& lines, std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{lines[I].view()...};
}

constexpr bool all_of_size(const auto& lines, std::size_t size) {
  for (const auto& line : lines) {
    if (line.size != size) return false;
  }
  return true;
}

// These sizes count converted bytes, which match screen columns: a full-width character takes two,
// a half-width one such as ﾓ takes one. A text edit that would bend a frame stops the build here.
static_assert(BANNER.size == 45);
static_assert(ERROR_BORDER.size == 70);
static_assert(all_of_size(kMessageLines, 70));
static_assert(all_of_size(kUsageLines, 66));

}  // namespace

// The array sizes must agree, so a message added without widening the code range does not compile.
const std::array<std::string_view, kLastFailureCode - kFirstFailureCode + 1> RESULT_MESSAGES =
    views(kMessageLines, std::make_index_sequence<kMessageLines.size()>{});

std::string_view result_message(ResultCode code) {
  // Without this test a code below the first failure, such as 0, would give a negative difference
  // and, as std::size_t, a huge index.
  if (!is_failure(code)) return {};
  return RESULT_MESSAGES[static_cast<std::size_t>(code - kFirstFailureCode)];
}

const std::array<std::string_view, 14> USAGE_BOX =
    views(kUsageLines, std::make_index_sequence<kUsageLines.size()>{});

}  // namespace ruzuda

#pragma once

// The bytes the program shows and the auxiliary files it reads, built the way
// the end-to-end tests expect them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ruzuda::test {

// The bytes of a console text, so that expected outputs can be joined with +.
std::string text(std::string_view bytes);

// The report of a failed run: "\n" border, "\n" the message of code, "\n"
// border, then "\n" and each line of the usage box.
std::string failure_report(int code);

// The last line of a successful run: "\n", the count right-aligned in nine
// columns, then "件  正常に終了しました" and a line feed.
std::string success_line(std::uint64_t count);

// The messages of a run without comment data, before the start message:
// "コメントデータファイルがＯＰＥＮ出来ない為", "分類マークはそのまま転送します".
std::string no_comment_messages();

// What comes before the first redraw: a new line, and the cursor saved there.
std::string progress_start();

// One redraw: the cursor restored, then "ただいま変換中 ( %3d % / 100 %)".
std::string progress_line(int percent);

// The percentage shown after done of total input bytes: divided before it is
// multiplied, in long double, then truncated. An input without a size shows 0,
// and bytes beyond the size show 100, never more.
int shown_percent(std::size_t done, std::size_t total);

// A comment data file of ten 80-byte entries with the letters A..J; entry k
// has the two-byte mark text "m" k.
std::string comment_data();

// An interface file of 1022 bytes that names comment_name as the comment data.
std::string interface_block(const std::string& comment_name);

}  // namespace ruzuda::test

#pragma once

#include <string>
#include <string_view>

namespace ruzuda {

// Lines for the person at the shell, on standard error, apart from the console
// texts on standard output: "ruzuda: ", the line and a line feed, in one write.
// On Windows a standard error that is no console (a file, a pipe) gets it in
// the console's code page (else the ANSI one), the line feed as CR LF.
void diagnostic_print(std::string_view line);

// Words of the catalogue (UTF-8) in the form the lines of diagnostic_print are
// built in, beside file names as the system gave them and its own reasons:
// POSIX: the locale's character set (LC_CTYPE of the environment; UTF-8 for the
// plain C locale's, as the console takes it), a character that set lacks
// becoming "?"; Windows: UTF-8 as it is, which diagnostic_print converts. The
// placeholders of the words ("%s") are the same bytes in every such set.
std::string diagnostic_words(std::string_view utf8);

// One Shift_JIS character of a file's text (a half-width katakana byte, or a
// lead byte and its trail) as UTF-8, for a note that goes through
// diagnostic_words, when the lines of diagnostic_print can show it: POSIX in
// the locale's character set, Windows on the console or in the code page of a
// standard error that is none. False for one that no such line shows (a
// user-defined character, one the set lacks, a pair that is no character),
// whose bytes the note gives instead.
bool diagnostic_character(std::string_view sjis, std::string& utf8);

// The system's words for an error number (strerror), in the language of the
// locale that the environment names where the C library has them, else English.
// On Windows the failures of system calls carry the system's own error code,
// whose message text (FormatMessage, in the user's language) is given instead.
std::string system_error_text(int error_number);

}  // namespace ruzuda

#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ruzuda {

// The words the program adds beside its console texts (diagnostics, warnings,
// the English part of --help) come in these languages. Each front end decides
// the language once and passes it down; nothing below it keeps one.
enum class Language : std::uint8_t { kEnglish, kJapanese };

// An English text the program adds for a person. The English is the key of its
// translations in po/ja.po, as GNU gettext has it.
struct Words {
  std::string_view english;
};

// Marks an English text as words of the catalogue, once, where it is defined:
//   constexpr Words kTooFew = words("too few arguments: ...");
// The catalogue check finds the texts by these calls in the sources (xgettext
// --keyword=words) and fails for one that po/ja.po does not translate.
// Placeholders are those of C's printf that gettext knows: "%s" for each
// argument in turn, and in a translation "%2$s" for the second wherever the
// language puts it; "%%" is a "%".
template <std::size_t N>
consteval Words words(const char (&english)[N]) {
  return Words{std::string_view(english, N - 1)};
}

// The text in language, UTF-8: its translation in the catalogue, or the English
// itself for English and where the catalogue has none.
std::string_view in_language(Words text, Language language);

// pattern with its placeholders filled in from arguments, each copied as it
// is: "%s" takes the next argument, "%N$s" the Nth (from 1), "%%" gives "%".
// A placeholder with no argument gives nothing; any other "%" stays as it is.
std::string fill_words(std::string_view pattern,
                       std::initializer_list<std::string_view> arguments = {});

// The text in language with its arguments filled in.
std::string say(Language language, Words text,
                std::initializer_list<std::string_view> arguments = {});

}  // namespace ruzuda

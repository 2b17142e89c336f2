// The words the program adds: the placeholders as the formatter fills them,
// the lookup in the catalogue built from po/ja.po, and every translation held
// to its English key by what the formatter needs of it.
#include "text/words.h"

#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "text/console_texts.h"
#include "text/words_catalogue.h"

namespace ruzuda {
namespace {

struct FillCase {
  std::string_view pattern;
  std::vector<std::string_view> arguments;
  std::string_view text;
};

std::string fill(const FillCase& c) {
  switch (c.arguments.size()) {
    case 0:
      return fill_words(c.pattern);
    case 1:
      return fill_words(c.pattern, {c.arguments[0]});
    case 2:
      return fill_words(c.pattern, {c.arguments[0], c.arguments[1]});
    default:
      return fill_words(c.pattern, {c.arguments[0], c.arguments[1], c.arguments[2]});
  }
}

TEST(FillWords, PlaceholdersTakeTheirArgumentsAndNothingElseChanges) {
  const FillCase cases[] = {
      {"no placeholder", {}, "no placeholder"},
      {"%s: entry %s", {"M.DAT", "5"}, "M.DAT: entry 5"},
      // A translation puts the arguments where its language needs them.
      {"%2$s bytes, not %1$s", {"1021", "1022"}, "1022 bytes, not 1021"},
      {"%1$s and %1$s again", {"x"}, "x and x again"},
      {"%3$s%2$s%1$s", {"a", "b", "c"}, "cba"},
      {"100%% done, %s", {"now"}, "100% done, now"},
      // Arguments go in as they are: a "%" in a file name is no placeholder.
      {"%s: %s", {"50%s.DAT", "%1$s"}, "50%s.DAT: %1$s"},
      // Bytes of other character sets pass untouched, and so do Japanese words.
      {"\x96\xBC: %s", {"\x81\x60"}, "\x96\xBC: \x81\x60"},
      {"大きさが%2$sバイトではなく%1$sバイトです",
       {"1021", "1022"},
       "大きさが1022バイトではなく1021バイトです"},
      // A placeholder without its argument gives nothing; extra arguments none.
      {"%s and %s", {"one"}, "one and "},
      {"%3$s.", {"a", "b"}, "."},
      {"only %s", {"a", "b", "c"}, "only a"},
      // Anything else with a "%" stays as it stands.
      {"%d %0$s %$s %2 %", {"a"}, "%d %0$s %$s %2 %"},
      {"ends in %", {}, "ends in %"},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(fill(c), c.text);
  }
}

constexpr Words kNoTranslation = words("no catalogue has these words");

TEST(InLanguage, EnglishIsTheKeyAndJapaneseTheCataloguesWords) {
  EXPECT_EQ(in_language(kHelpGuide, Language::kEnglish), kHelpGuide.english);
  const std::string_view japanese = in_language(kHelpGuide, Language::kJapanese);
  EXPECT_NE(japanese, kHelpGuide.english) << "the Japanese table is empty or lacks the help";
  EXPECT_NE(japanese.find("ＶＥＬＭファイル"), std::string_view::npos) << japanese;
  // Words that the catalogue lacks are shown in English rather than not at all.
  EXPECT_EQ(in_language(kNoTranslation, Language::kJapanese), kNoTranslation.english);
  EXPECT_EQ(say(Language::kJapanese, words("warning: ")), "警告: ");
}

// The placeholders of a text as the formatter reads them: the argument each
// takes, counted from 1, and whether the text numbers them.
struct Placeholders {
  std::multiset<std::size_t> arguments;
  bool numbered = false;
  bool sequential = false;
  std::vector<std::string> strays;  // "%" followed by what the formatter leaves as it is
};

Placeholders placeholders_of(std::string_view text) {
  Placeholders found;
  std::size_t next = 1;
  for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i)) {
    const std::string_view rest = text.substr(i + 1);
    if (rest.starts_with('%')) {
      i += 2;
    } else if (rest.starts_with('s')) {
      found.arguments.insert(next++);
      found.sequential = true;
      i += 2;
    } else {
      std::size_t digits = 0;
      while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
      if (digits > 0 && rest[0] != '0' && rest.substr(digits).starts_with("$s")) {
        found.arguments.insert(std::stoul(std::string(rest.substr(0, digits))));
        found.numbered = true;
        i += 1 + digits + 2;
      } else {
        found.strays.emplace_back(text.substr(i, 3));
        i += 1;
      }
    }
  }
  return found;
}

std::string listed(const std::multiset<std::size_t>& arguments) {
  std::ostringstream out;
  for (const std::size_t argument : arguments) out << " " << argument;
  return out.str();
}

// Every Japanese text takes each argument of its English key, in its order or
// numbered, and uses no placeholder that the formatter would print as it is.
TEST(Catalogue, EveryTranslationTakesTheArgumentsOfItsKey) {
  ASSERT_FALSE(translations(Language::kJapanese).empty());
  EXPECT_TRUE(translations(Language::kEnglish).empty());
  std::set<std::string_view> keys;
  for (const Translation& entry : translations(Language::kJapanese)) {
    SCOPED_TRACE(entry.english);
    EXPECT_TRUE(keys.insert(entry.english).second) << "a key twice";
    EXPECT_FALSE(entry.translated.empty());
    const Placeholders english = placeholders_of(entry.english);
    const Placeholders japanese = placeholders_of(entry.translated);
    EXPECT_FALSE(english.numbered) << "the English takes its arguments in order";
    EXPECT_TRUE(english.strays.empty()) << english.strays.front();
    EXPECT_TRUE(japanese.strays.empty()) << japanese.strays.front() << " in " << entry.translated;
    EXPECT_FALSE(japanese.numbered && japanese.sequential)
        << "numbered and unnumbered placeholders mixed: " << entry.translated;
    // Each argument at least once, and none beyond the English ones.
    const std::set<std::size_t> wanted(english.arguments.begin(), english.arguments.end());
    const std::set<std::size_t> taken(japanese.arguments.begin(), japanese.arguments.end());
    EXPECT_EQ(taken, wanted) << "English takes" << listed(english.arguments) << ", Japanese"
                             << listed(japanese.arguments) << ": " << entry.translated;
    if (japanese.sequential) {
      EXPECT_EQ(japanese.arguments, english.arguments) << "each once, in order";
    }
  }
}

// The columns a terminal gives a UTF-8 text: two for a full-width character.
std::size_t columns_of(std::string_view line) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < line.size();) {
    const auto lead = static_cast<unsigned char>(line[i]);
    char32_t code_point = lead;
    std::size_t length = 1;
    if (lead >= 0xF0) {
      code_point = lead & 0x07;
      length = 4;
    } else if (lead >= 0xE0) {
      code_point = lead & 0x0F;
      length = 3;
    } else if (lead >= 0xC0) {
      code_point = lead & 0x1F;
      length = 2;
    }
    for (std::size_t k = 1; k < length && i + k < line.size(); ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
    }
    i += length;
    const bool wide = (code_point >= 0x1100 && code_point <= 0x115F) ||
                      (code_point >= 0x2E80 && code_point <= 0xA4CF) ||
                      (code_point >= 0xAC00 && code_point <= 0xD7A3) ||
                      (code_point >= 0xF900 && code_point <= 0xFAFF) ||
                      (code_point >= 0xFF00 && code_point <= 0xFF60) ||
                      (code_point >= 0xFFE0 && code_point <= 0xFFE6);
    columns += wide ? 2 : 1;
  }
  return columns;
}

// The help is read on a terminal of 80 columns, where a longer line would
// wrap in the middle of a word.
TEST(Catalogue, TheHelpFitsEightyColumnsInEveryLanguage) {
  constexpr std::size_t kMostColumns = 80;
  for (const Language language : {Language::kEnglish, Language::kJapanese}) {
    for (const Words help : {kHelpGuide, kHelpClosingManPage, kHelpClosingHtmlManual}) {
      std::istringstream lines{std::string(in_language(help, language))};
      for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(columns_of(line), kMostColumns) << line;
      }
    }
  }
  EXPECT_EQ(columns_of("ＶＥＬＭファイル（VELM01.DAT）"), 30u);
}

}  // namespace
}  // namespace ruzuda

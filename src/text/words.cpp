/*
 * Turns an English text into the message a person reads: it is looked up in the chosen language's
 * table, falling back to the English, and then its placeholders are filled in. Filling is a single
 * pass over the pattern, so a percent sign inside an argument is never taken for a placeholder.
 */
#include "text/words.h"

#include <charconv>

#include "text/words_catalogue.h"

namespace ruzuda {

std::span<const Translation> translations(Language language) {
  switch (language) {
    case Language::kJapanese:
      return kJapaneseTranslations;
    case Language::kEnglish:
      break;
  }
  return {};
}

// The result is a view of the table's text or of the key's own, not a copy.
std::string_view in_language(Words text, Language language) {
  // A few dozen entries, looked up only when a note is made.
  for (const Translation& entry : translations(language)) {
    if (entry.english == text.english) return entry.translated;
  }
  return text.english;
}

std::string fill_words(std::string_view pattern,
                       std::initializer_list<std::string_view> arguments) {
  std::string text;
  text.reserve(pattern.size());
  std::size_t next_argument = 0;
  std::size_t i = 0;
  while (i < pattern.size()) {
    const std::size_t percent = pattern.find('%', i);
    // With no "%" left, percent is npos and substr cuts the huge count down to the rest of the
    // pattern.
    text.append(pattern.substr(i, percent - i));
    if (percent == std::string_view::npos) break;
    const std::string_view rest = pattern.substr(percent + 1);
    if (rest.starts_with('%')) {
      text.push_back('%');
      i = percent + 2;
      continue;
    }
    if (rest.starts_with('s')) {
      if (next_argument < arguments.size()) text.append(arguments.begin()[next_argument]);
      // Only "%s" moves this counter; a numbered placeholder leaves it alone.
      ++next_argument;
      i = percent + 2;
      continue;
    }
    // "%N$s": the Nth argument, wherever the translation needs it.
    std::size_t position = 0;
    const auto [end, failure] = std::from_chars(rest.data(), rest.data() + rest.size(), position);
    const std::size_t digits = static_cast<std::size_t>(end - rest.data());
    // For "%2$s", digits is 1 and i moves on by 4, past the "s". Position 0 is refused because
    // position - 1 would wrap around.
    if (failure == std::errc{} && position > 0 && rest.substr(digits).starts_with("$s")) {
      if (position <= arguments.size()) text.append(arguments.begin()[position - 1]);
      i = percent + 1 + digits + 2;
      continue;
    }
    text.push_back('%');
    i = percent + 1;
  }
  return text;
}

std::string say(Language language, Words text, std::initializer_list<std::string_view> arguments) {
  return fill_words(in_language(text, language), arguments);
}

}  // namespace ruzuda

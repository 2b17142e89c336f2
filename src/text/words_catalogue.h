#pragma once

#include <span>
#include <string_view>

#include "text/words.h"

namespace ruzuda {

// One entry of a language's catalogue: the English key and its translation,
// UTF-8. Built from po/<language>.po while compiling (cmake/words_table.cmake),
// so that nothing has to be found at run time.
struct Translation {
  std::string_view english;
  std::string_view translated;
};

// Every translation of language, in the order of its .po file; none for
// English, whose words are the keys themselves.
std::span<const Translation> translations(Language language);

// The table built from po/ja.po.
extern const std::span<const Translation> kJapaneseTranslations;

}  // namespace ruzuda

// The Japanese words reach people in Shift_JIS (the console's own set, and a
// Shift_JIS locale) and in EUC-JP as well as UTF-8: every character of every
// translation must exist in both, or it would show as "?" there.
#include <iconv.h>

#include <string>
#include <string_view>

#include "gtest/gtest.h"
#include "text/words_catalogue.h"

namespace ruzuda {
namespace {

// Whether every character of utf8 converts to character_set.
bool converts_whole(std::string_view utf8, const char* character_set) {
  const iconv_t converter = iconv_open(character_set, "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  std::string out(utf8.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* next = out.data();
  std::size_t out_left = out.size();
  const std::size_t converted = iconv(converter, &in, &in_left, &next, &out_left);
  iconv_close(converter);
  return converted != static_cast<std::size_t>(-1) && in_left == 0;
}

TEST(CatalogueCharacterSets, EveryTranslationIsInShiftJisAndEucJp) {
  for (const Translation& entry : translations(Language::kJapanese)) {
    SCOPED_TRACE(entry.english);
    EXPECT_TRUE(converts_whole(entry.translated, "CP932")) << entry.translated;
    EXPECT_TRUE(converts_whole(entry.translated, "EUC-JP")) << entry.translated;
  }
  // The check itself tells such a character: 髙 is in code page 932 only.
  EXPECT_TRUE(converts_whole("髙", "CP932"));
  EXPECT_FALSE(converts_whole("髙", "EUC-JP"));
}

}  // namespace
}  // namespace ruzuda

/*
 * Chooses between Japanese and English by the user's Windows display language.
 */
#include "platform/language.h"

#include <windows.h>

namespace ruzuda {

Language user_language() {
  // The sublanguage is dropped before comparing; any other language gets English.
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE ? Language::kJapanese
                                                                    : Language::kEnglish;
}

}  // namespace ruzuda

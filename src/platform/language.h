#pragma once

#include "text/words.h"

namespace ruzuda {

// The language of the person who started the program, for the words it adds.
// POSIX: the locale's messages category as the environment names it (LC_ALL,
// then LC_MESSAGES, then LANG; none is the C locale), with LANGUAGE before it
// as GNU gettext reads it: a colon list whose first language that ruzuda has
// decides, consulted only when the locale is not C or POSIX. Japanese for "ja"
// in any territory and character set, as "ja" and "ja_JP.eucJP", when the
// locale's character set can show it; English otherwise.
// Windows: Japanese when the user's language of the interface is Japanese.
Language user_language();

}  // namespace ruzuda

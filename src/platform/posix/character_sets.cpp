#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cerrno>

#include "platform/posix/internal.h"
#include "text/utf8_probe.h"

namespace ruzuda {
namespace {

// The names under which a C library may call Shift_JIS.
constexpr const char* kShiftJisNames[] = {"SHIFT_JIS",   "SHIFT-JIS", "SJIS",    "CP932",
                                          "WINDOWS-31J", "MS_KANJI",  "MS-KANJI"};
// The plain C locale's set cannot show Japanese at all.
constexpr const char* kAsciiNames[] = {"ANSI_X3.4-1968", "ASCII", "US-ASCII", ""};

constexpr char kUnshownCharacter = '?';

bool is_one_of(const char* name, const auto& names) {
  for (const char* known : names) {
    if (strcasecmp(name, known) == 0) return true;
  }
  return false;
}

}  // namespace

std::string person_character_set() {
  // A locale object of its own, so that the process's locale, which decides
  // how every other piece of the program treats bytes, stays as it is.
  const locale_t environment = newlocale(LC_CTYPE_MASK, "", locale_t{});
  std::string name = environment != locale_t{} ? nl_langinfo_l(CODESET, environment) : "";
  if (environment != locale_t{}) freelocale(environment);
  if (is_one_of(name.c_str(), kShiftJisNames)) return kShiftJisCharacterSet;
  if (is_one_of(name.c_str(), kAsciiNames)) return kUtf8CharacterSet;
  return name;
}

bool convert_from_utf8(std::string_view text, const char* character_set, std::string& converted) {
  converted.clear();
  const iconv_t converter = iconv_open(character_set, kUtf8CharacterSet);
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  char out[1024];
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  while (in_left > 0) {
    char* out_next = out;
    std::size_t out_left = sizeof out;
    const std::size_t result = iconv(converter, &in, &in_left, &out_next, &out_left);
    const int failure = result == static_cast<std::size_t>(-1) ? errno : 0;
    converted.append(out, static_cast<std::size_t>(out_next - out));
    if (failure == EILSEQ || failure == EINVAL) {
      // The whole character, so that none of its bytes is taken for another.
      const std::size_t length =
          utf8_sequence_length(reinterpret_cast<const unsigned char*>(in), in_left);
      const std::size_t skipped = length > 0 ? length : 1;
      in += skipped;
      in_left -= skipped;
      converted.push_back(kUnshownCharacter);
    } else if (failure != 0 && failure != E2BIG) {
      break;
    }
  }
  // A set with shift states ends in its initial one.
  char* out_next = out;
  std::size_t out_left = sizeof out;
  iconv(converter, nullptr, nullptr, &out_next, &out_left);
  converted.append(out, static_cast<std::size_t>(out_next - out));
  iconv_close(converter);
  return true;
}

bool convert_to_utf8(std::string_view text, const char* character_set, std::string& converted) {
  converted.clear();
  const iconv_t converter = iconv_open(kUtf8CharacterSet, character_set);
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  // The texts are a few characters long: room for four bytes of UTF-8 each.
  std::string out(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* out_next = out.data();
  std::size_t out_left = out.size();
  const std::size_t result = iconv(converter, &in, &in_left, &out_next, &out_left);
  const bool whole = result != static_cast<std::size_t>(-1) && in_left == 0;
  iconv_close(converter);
  if (whole) converted.assign(out.data(), static_cast<std::size_t>(out_next - out.data()));
  return whole;
}

}  // namespace ruzuda

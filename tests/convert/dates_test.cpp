#include "convert/dates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "convert/date_parts.h"

namespace ruzuda {
namespace {

using namespace std::string_literals;

constexpr unsigned char kDirt = 0xEE;

// The VELM date for a QUON date field holding text, zero-filled to 9 bytes. The
// target starts dirty so that a byte left unwritten shows.
std::string velm_date_of(const std::string& text) {
  unsigned char field[kQuonDateWidth] = {};
  std::memcpy(field, text.data(), text.size());
  unsigned char date[6];
  std::memset(date, kDirt, sizeof date);
  parse_quon_date(field, date);
  return std::string(reinterpret_cast<char*>(date), sizeof date);
}

// The whole 9-byte QUON date field for six VELM bytes, and a check that
// nothing is written past it.
std::string quon_date_of(const std::string& velm) {
  unsigned char field[kQuonDateWidth + 1] = {};
  field[kQuonDateWidth] = kDirt;
  format_quon_date(reinterpret_cast<const unsigned char*>(velm.data()), field);
  EXPECT_EQ(field[kQuonDateWidth], kDirt);
  return std::string(reinterpret_cast<char*>(field), kQuonDateWidth);
}

TEST(DatesToVelm, ReadsEveryFormItKnows) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"H5/1/9", "930109"},     // Heisei 5 is 1993; month and day gain a leading zero
      {"'93/11/27", "931127"},  // single quote: 1900 + 93
      {"S64/1/7", "890107"},    // Showa 64 is 1989
      {"T1/7/30", "120730"},    // Taisho 1 is 1912
      {"m45/7/29", "120729"},   // lower-case era letter; Meiji 45 is 1912
      {"h12/3/4", "000304"},    // Heisei 12 is 2000; only the last two digits remain
      {"H05/01/09", "930109"},  // leading zeros read the same
      {"5/1/9", "930109"},      // no era letter: Heisei
      {"93/11/27", "811127"},   // no era letter: Heisei 93, that is 2081
      {"H5/13/40", "931340"},   // no range check on month or day
      {"H5/1/9x", "930109"},    // a non-digit after a one-digit day is ignored
      {"19931127", "931127"},   // eight-digit form
      {"20231127", "202311"},   // eight digits not beginning "19": first six bytes copied
      {"931127", "931127"},     // neither form: first six bytes copied
      {"H5.1.9", "H5.1.9"},     // not the shape
      {"H123/1/1", "H123/1"},   // three year digits break the shape
      {"", "\0\0\0\0\0\0"s},    // empty field
      {"H12/12/31", "001231"},  // the shape filling all nine bytes
      {"s1/2/3", "260203"},     // lower-case Showa
      {"t15/12/2", "261202"},   // lower-case Taisho
      {"M1/9/8", "680908"},     // Meiji 1 is 1868
      {"X5/1/9", "X5/1/9"},     // not an era letter
      {"H5/1/", "H5/1/\0"s},    // no day digit: not the shape
      {"1993112", "199311"},    // seven digits: copied, though it begins "19"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(velm_date_of(c.text), c.expected);
  }
}

TEST(DatesToQuon, AlwaysWritesTheSingleQuoteForm) {
  struct Case {
    std::string velm;
    std::string expected;  // all nine bytes of the field
  };
  const Case cases[] = {
      {"931127", "'93/11/27"},
      {"000304", "'00/03/04"},
      {"9311\0\0"s, "'93/11\0\0\0"s},
      {"\0\0\0\0\0\0"s, std::string(9, '\0')},
      {"93 127", "'93/ 1/27"},  // bytes copied without any check
      {"93\0"
       "127"s,
       "'93\0\0\0\0\0\0"s},  // the first 0 ends the date
      {"9\0\0\0\0\0"s, "'9\0\0\0\0\0\0\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(quon_date_of(c.velm), c.expected);
  }
}

TEST(DatesRoundTrip, EraTextComesBackInSingleQuoteForm) {
  EXPECT_EQ(quon_date_of(velm_date_of("H5/1/9")), "'93/01/09");
}

TEST(DatesParts, EraBaseYears) {
  const std::pair<unsigned char, int> cases[] = {
      {'M', 1867}, {'m', 1867}, {'T', 1911}, {'t', 1911},  {'S', 1925},
      {'s', 1925}, {'H', 1988}, {'h', 1988}, {'\'', 1900}, {'X', 1900},
  };
  for (const auto& [era, base] : cases) {
    SCOPED_TRACE(era);
    EXPECT_EQ(era_base_year(5, era), base + 5);
  }
}

TEST(DatesParts, TwoDigitPartTakesAtMostTwoBytesBeforeTheSlash) {
  struct Case {
    std::string text;
    std::string digits;
    std::size_t advance;
  };
  const Case cases[] = {
      {"1/9", "01", 2}, {"11/2", "11", 3}, {"9", "09", 3},
      {"9x", "09", 3},  {"/1", "00", 1},   {"123", "12", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned char text[4] = {};
    std::memcpy(text, c.text.data(), c.text.size());
    unsigned char target[2] = {kDirt, kDirt};
    EXPECT_EQ(two_digit_part(text, target), c.advance);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(target), 2), c.digits);
  }
}

TEST(DatesParts, AllDigitsLooksAtExactlyTheFirstNBytes) {
  const auto* text = reinterpret_cast<const unsigned char*>("1234a");
  EXPECT_TRUE(all_digits(text, 4));
  EXPECT_FALSE(all_digits(text, 5));
  EXPECT_TRUE(all_digits(text, 0));
  EXPECT_FALSE(all_digits(reinterpret_cast<const unsigned char*>("12\xb1"), 3));
}

}  // namespace
}  // namespace ruzuda

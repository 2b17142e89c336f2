#include "convert/marks.h"

#include <gtest/gtest.h>

#include <string>

namespace ruzuda {
namespace {

using namespace std::string_literals;

constexpr unsigned char kDirt = 0xEE;

// Letters A..J in order, each with its own text: eight double-byte marks, then
// the one-byte text "Q" and the two single-byte characters "XY".
const std::string kTexts[kCommentEntryCount] = {
    "\x81\x9b",  // ○
    "\x81\x9c",  // ●
    "\x81\x9d",  // ◎
    "\x81\x9e",  // ◇
    "\x81\x9f",  // ◆
    "\x81\xa0",  // □
    "\x81\xa1",  // ■
    "\x81\xa2",  // △
    "Q\0"s,     "XY",
};

class MarksTest : public ::testing::Test {
 protected:
  MarksTest() {
    for (std::size_t k = 0; k < kCommentEntryCount; ++k) set_entry(k, 'A' + k, kTexts[k]);
  }

  void set_entry(std::size_t k, char letter, const std::string& text) {
    table_[k].bytes[kCommentLetterOffset] = static_cast<unsigned char>(letter);
    table_[k].bytes[kCommentTextOffset] = static_cast<unsigned char>(text[0]);
    table_[k].bytes[kCommentTextOffset + 1] = static_cast<unsigned char>(text[1]);
  }

  // Both bytes of field 0; the field starts dirty, so both must be written.
  std::string to_quon(unsigned char mark, MarkMode mode) {
    unsigned char field[2] = {kDirt, kDirt};
    mark_to_quon(mark, mode, table_, field);
    return std::string(reinterpret_cast<char*>(field), 2);
  }

  // Byte 598; byte 599 must come out 0 every time.
  unsigned char to_velm(const std::string& field, MarkMode mode) {
    unsigned char velm[2] = {kDirt, kDirt};
    mark_to_velm(reinterpret_cast<const unsigned char*>(field.data()), mode, table_, velm);
    EXPECT_EQ(velm[1], 0);
    return velm[0];
  }

  CommentTable table_{};
};

TEST(MarkLetterIndex, ExactLettersAToJ) {
  const std::pair<unsigned char, int> cases[] = {
      {'A', 0}, {'E', 4}, {'J', 9}, {'K', -1}, {'a', -1}, {'@', -1}, {0, -1}, {0xC1, -1},
  };
  for (const auto& [byte, index] : cases) {
    SCOPED_TRACE(static_cast<int>(byte));
    EXPECT_EQ(mark_letter_index(byte), index);
  }
}

TEST_F(MarksTest, TowardQuon) {
  struct Case {
    MarkMode mode;
    unsigned char mark;
    std::string field;
  };
  const Case cases[] = {
      {MARK_AS_IS, 'C', "C\0"s},      {MARK_AS_IS, 0, "\0\0"s},      {MARK_AS_IS, 'c', "c\0"s},
      {MARK_AS_IS, 'Z', "Z\0"s},      {MARK_AS_IS, 0x8A, "\x8a\0"s}, {MARK_CONVERT, 'A', kTexts[0]},
      {MARK_CONVERT, 'J', kTexts[9]}, {MARK_CONVERT, 'I', "Q\0"s},   {MARK_CONVERT, 'K', "K\0"s},
      {MARK_CONVERT, 'a', "a\0"s},    {MARK_CONVERT, 0, "\0\0"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.mark);
    EXPECT_EQ(to_quon(c.mark, c.mode), c.field);
  }
}

TEST_F(MarksTest, TowardVelm) {
  struct Case {
    MarkMode mode;
    std::string field;
    unsigned char mark;
  };
  const Case cases[] = {
      {MARK_AS_IS, "C\0"s, 'C'},
      {MARK_AS_IS, "A\0"s, 'A'},
      {MARK_AS_IS, "J\0"s, 'J'},
      {MARK_AS_IS, "CD", 'C'},
      {MARK_AS_IS, "c\0"s, 0},
      {MARK_AS_IS, "K\0"s, 0},
      {MARK_AS_IS, kTexts[0], 0},  // the table is not consulted
      {MARK_AS_IS, "XY", 0},
      {MARK_AS_IS, "\0\0"s, 0},
      {MARK_CONVERT, kTexts[0], 'A'},
      {MARK_CONVERT, kTexts[1], 'B'},
      {MARK_CONVERT, kTexts[9], 'J'},
      {MARK_CONVERT, "Q\0"s, 'I'},
      {MARK_CONVERT, "X\0"s, 'J'},   // a one-byte text compares with the first byte only
      {MARK_CONVERT, "X\x82", 'J'},  // the cut half of a character does not count
      {MARK_CONVERT, "XZ", 0},       // no match, and X is no letter A..J
      {MARK_CONVERT, "BY", 'B'},     // only the second byte matches entry 9: no match
      {MARK_CONVERT, "zY", 0},
      {MARK_CONVERT, "C\0"s, 'C'},    // no match: carried over as it is
      {MARK_CONVERT, "\x81\x9a", 0},  // ★, in no entry
      {MARK_CONVERT, "\x81\0"s, 0},   // a lead byte always makes a two-byte text
      {MARK_CONVERT, "\0\0"s, 0},
      {MARK_CONVERT, "\0Y"s, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.field);
    EXPECT_EQ(to_velm(c.field, c.mode), c.mark);
  }
}

TEST_F(MarksTest, EntryIsChosenByPositionAndYieldsItsOwnLetter) {
  set_entry(0, 'B', kTexts[0]);
  set_entry(1, 'A', kTexts[1]);
  EXPECT_EQ(to_quon('A', MARK_CONVERT), kTexts[0]);
  EXPECT_EQ(to_velm(kTexts[0], MARK_CONVERT), 'B');
  EXPECT_EQ(to_quon('B', MARK_CONVERT), kTexts[1]);
  EXPECT_EQ(to_velm(kTexts[1], MARK_CONVERT), 'A');
}

TEST_F(MarksTest, RepeatedTextGivesTheEarlierLetter) {
  const std::string star = "\x81\x9a";  // ★
  set_entry(3, 'D', star);
  set_entry(6, 'G', star);
  EXPECT_EQ(to_quon('G', MARK_CONVERT), star);
  EXPECT_EQ(to_velm(star, MARK_CONVERT), 'D');
}

TEST_F(MarksTest, EmptyTextGivesEmptyFieldAndIsNeverMatched) {
  set_entry(4, 'E', "\0\0"s);
  EXPECT_EQ(to_quon('E', MARK_CONVERT), "\0\0"s);
  EXPECT_EQ(to_velm("\0\0"s, MARK_CONVERT), 0);
}

}  // namespace
}  // namespace ruzuda

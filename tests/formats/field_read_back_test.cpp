// Whether a field reads back from the line the writer makes of it, judged
// against the reader itself: the line is written, cut at its first line feed
// as a read of the file cuts it, and parsed, and the fields must come back
// exactly when the predicate says the field does.
#include <cstring>
#include <string>
#include <vector>

#include "formats/quon_line.h"
#include "gtest/gtest.h"

namespace ruzuda {
namespace {

using namespace std::string_literals;

// Writes content (as the writer keeps it) in field k and a neighbour after
// it, reads the line back as a QUON file gives it (up to its first LF) and
// tells whether every field came back the same: a field that fills its width
// may come back whole and still spoil the field after it.
bool reads_back(std::size_t k, const std::string& content) {
  QuonFields fields{};
  std::memcpy(fields.field(k), content.data(), content.size());
  fields.field(k + 1)[0] = 'z';
  LineBuffer line{};
  write_quon_line(fields, line);
  const std::size_t read = std::string_view(line.bytes, line.length).find('\n') + 1;
  QuonFields back{};
  if (parse_quon_line(line.bytes, read, back) != RESULT_OK) return false;
  return std::memcmp(back.area, fields.area, sizeof back.area) == 0;
}

struct ReadBackCase {
  std::string content;
  FieldReadBack expected;
};

TEST(FieldReadBack, TableOfFieldsAgreesWithTheReader) {
  const ReadBackCase cases[] = {
      {"Ito", FieldReadBack::kSame},
      {"a,b", FieldReadBack::kSame},
      {"a\"b", FieldReadBack::kSame},
      {"a\"\"b", FieldReadBack::kSame},
      {"a\",\"b", FieldReadBack::kEndsEarly},
      {"a\",b", FieldReadBack::kEndsEarly},
      {"a\"  ,b", FieldReadBack::kEndsEarly},
      {"\",", FieldReadBack::kEndsEarly},
      {"ab\"", FieldReadBack::kRunsPastEnd},
      {"ab\"  ", FieldReadBack::kRunsPastEnd},
      {"\"", FieldReadBack::kRunsPastEnd},
      {"a\nb", FieldReadBack::kLineFeed},
      {"\n", FieldReadBack::kLineFeed},
      {"a\rb", FieldReadBack::kSame},  // a CR alone ends no line
      {"\r", FieldReadBack::kSame},
      {"\x8A\xBF\"", FieldReadBack::kRunsPastEnd},
      {"\x81\",b", FieldReadBack::kSame},  // the quote is the lead byte's partner
      {"\x81\"\",b", FieldReadBack::kEndsEarly},
      {std::string(40, 'x'), FieldReadBack::kSame},
      {std::string(39, 'x') + "\"", FieldReadBack::kRunsPastEnd},  // spoils the next field
  };
  for (const ReadBackCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content));
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.content.data());
    EXPECT_EQ(read_back_of_field(bytes, c.content.size()), c.expected);
    EXPECT_EQ(reads_back(8, c.content), c.expected == FieldReadBack::kSame);
  }
}

// Every text of up to five bytes over the bytes that matter to the reader, in
// fields of three widths: the predicate and the reader agree on each.
TEST(FieldReadBack, EveryShortTextAgreesWithTheReader) {
  const std::string alphabet = "a\", \n\r\x81"s;
  std::vector<std::string> texts = {""};
  for (std::size_t length = 1; length <= 5; ++length) {
    std::vector<std::string> longer;
    for (const std::string& text : texts) {
      if (text.size() + 1 != length) continue;
      for (const char c : alphabet) longer.push_back(text + c);
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  for (const std::size_t k : {std::size_t{2}, std::size_t{6}, std::size_t{8}}) {
    for (const std::string& text : texts) {
      if (text.empty()) continue;
      QuonFields fields{};
      std::memcpy(fields.field(k), text.data(), std::min<std::size_t>(text.size(), QUON_WIDTHS[k]));
      const unsigned char* field = fields.field(k);
      const std::size_t kept = written_field_length(field, QUON_WIDTHS[k]);
      const std::string written(reinterpret_cast<const char*>(field), kept);
      const bool same = read_back_of_field(field, kept) == FieldReadBack::kSame;
      ASSERT_EQ(same, reads_back(k, written))
          << "field " << k << ": " << testing::PrintToString(text);
      // The whole line's verdict names this field exactly when it fails.
      LineBuffer line{};
      write_quon_line(fields, line);
      FieldReadBack why = FieldReadBack::kSame;
      ASSERT_EQ(first_field_not_read_back(fields, line, why), same ? kQuonFieldCount : k)
          << testing::PrintToString(text);
    }
  }
}

// Of several fields the first that fails is named; the others do not hide it.
TEST(FieldReadBack, TheFirstFieldThatFailsIsNamed) {
  QuonFields fields{};
  std::memcpy(fields.field(3), "a\"b", 3);   // reads back
  std::memcpy(fields.field(8), "x\",y", 4);  // ends early
  std::memcpy(fields.field(12), "p\nq", 3);  // a line feed
  LineBuffer line{};
  write_quon_line(fields, line);
  FieldReadBack why = FieldReadBack::kSame;
  EXPECT_EQ(first_field_not_read_back(fields, line, why), 8u);
  EXPECT_EQ(why, FieldReadBack::kEndsEarly);
}

}  // namespace
}  // namespace ruzuda

// What of an existing text file stays in front of what is appended to it:
// every byte but a final end-of-file mark.
#include "text/end_of_file_mark.h"

#include <string>

#include "gtest/gtest.h"

namespace ruzuda {
namespace {

TEST(EndOfFileMark, OnlyAFinalMarkGoes) {
  struct KeepCase {
    std::string bytes;
    std::size_t kept;
  };
  const KeepCase keeps[] = {
      {"", 0}, {"\x1a", 0}, {"a\r\n\x1a", 3}, {"a\r\n", 3}, {"\x1a\r\n", 3}, {"\x1a\x1a", 1},
  };
  for (const KeepCase& c : keeps) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const unsigned char last = c.bytes.empty() ? 0 : static_cast<unsigned char>(c.bytes.back());
    EXPECT_EQ(size_before_final_mark(c.bytes.size(), last), c.kept);
  }
}

}  // namespace
}  // namespace ruzuda

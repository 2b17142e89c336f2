// Which codes end a run normally, which are failures, and the framed line each
// failure is reported with.
#include "text/result_code.h"

#include <string_view>

#include "gtest/gtest.h"
#include "text/console_texts.h"

namespace ruzuda {
namespace {

struct CodeCase {
  ResultCode code;
  bool done;
  bool failure;
  std::string_view message;
};

TEST(ResultCodes, DoneAndFailuresAreToldApartAndOnlyFailuresHaveAMessage) {
  const CodeCase cases[] = {
      {RESULT_DONE, true, false, {}},
      {RESULT_OK, false, false, {}},
      {kFirstFailureCode - 1, false, false, {}},
      {RESULT_PARAMETER_ERROR, false, true, RESULT_MESSAGES.front()},
      {RESULT_QUON_DATA_ERROR, false, true, RESULT_MESSAGES[12]},
      {RESULT_KEY_INPUT_ERROR, false, true, RESULT_MESSAGES.back()},
      {kLastFailureCode + 1, false, false, {}},
      {-2, false, false, {}},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(is_done(c.code), c.done);
    EXPECT_EQ(is_failure(c.code), c.failure);
    EXPECT_EQ(result_message(c.code), c.message);
  }
}

}  // namespace
}  // namespace ruzuda

// The input split at its 0x00 bytes into arguments, each in a buffer of its
// exact size, and read as a command line into a fresh RunState. Checks the
// result, every option position, the four names and the direction against a
// plain model of the option rules.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "run/command_line.h"
#include "run/run_state.h"

namespace {

using namespace ruzuda;

// The index of a letter here is its Option value, so the order must stay in step with that enum.
constexpr char kLetters[] = "APXHUMBC";  // in the order of Option
const char* const kDefaultNames[] = {"VELM01.DAT", "QUON01.DAT", "VELM@MRK.DAT", "VELM@SYD.DAT"};

// A position of 0 means the option was not given, since argv[0] is the program and options start
// at 1. A name stays empty until its option appears.
struct Model {
  int positions[kOptionCount] = {};
  std::string names[4];
  ResultCode result = RESULT_OK;
  Direction direction = QUON_TO_VELM;
};

int option_of(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  // strchr also finds the terminator, so without this test a bare "/" would yield index 8 instead
  // of -1.
  if (letter == '\0') return -1;
  const char* found = std::strchr(kLetters, letter);
  return found == nullptr ? -1 : static_cast<int>(found - kLetters);
}

Model model(const std::vector<const char*>& argv) {
  Model m;
  const int argc = static_cast<int>(argv.size());
  // The program name and at least two arguments are needed; with fewer, nothing is recorded.
  if (argc < 3) {
    m.result = RESULT_PARAMETER_ERROR;
  } else {
    for (int position = 1; position < argc; ++position) {
      const char* argument = argv[position];
      if (argument[0] != '/') {
        m.result = RESULT_PARAMETER_ERROR;
        // An argument without a slash, an empty one included, ends the scan, while an unknown
        // letter below only sets the error and later options still count.
        break;
      }
      const int option = option_of(argument[1]);
      if (option < 0) {
        m.result = RESULT_PARAMETER_ERROR;
        continue;
      }
      // A repeated option overwrites its position and name, so the last one wins.
      m.positions[option] = position;
      if (option <= kOptionH)
        m.names[option] = argument[2] != '\0' ? argument + 2 : kDefaultNames[option];
      // U excludes M and B excludes C. Whichever comes second finds the other's position set, so
      // either order is an error.
      const int partner = option == kOptionU   ? kOptionM
                          : option == kOptionM ? kOptionU
                          : option == kOptionB ? kOptionC
                          : option == kOptionC ? kOptionB
                                               : -1;
      if (partner >= 0 && m.positions[partner] != 0) m.result = RESULT_PARAMETER_ERROR;
    }
  }
  // "/A /P" gives 2 > 1, VELM_TO_QUON; "/P /A", or neither option, gives QUON_TO_VELM. This is
  // worked out after an error too.
  m.direction = m.positions[kOptionP] > m.positions[kOptionA] ? VELM_TO_QUON : QUON_TO_VELM;
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::unique_ptr<char[]>> arguments;
  auto add = [&arguments](const std::uint8_t* bytes, std::size_t length) {
    arguments.emplace_back(new char[length + 1]);
    std::memcpy(arguments.back().get(), bytes, length);
    arguments.back()[length] = '\0';
  };
  static const std::uint8_t kProgram[] = "RUZUDA";
  add(kProgram, sizeof kProgram - 1);
  if (size != 0) {
    std::size_t begin = 0;
    // Running to i == size closes the last argument, and testing that first avoids reading
    // data[size]. "/A", 0x00 gives "/A" and an empty argument.
    for (std::size_t i = 0; i <= size; ++i) {
      if (i == size || data[i] == 0) {
        add(data + begin, i - begin);
        begin = i + 1;
      }
    }
  }
  std::vector<const char*> argv;
  for (const auto& argument : arguments) argv.push_back(argument.get());

  const Model want = model(argv);

  auto state = std::make_unique<RunState>();
  const ResultCode result = parse_command_line(*state, static_cast<int>(argv.size()), argv.data());
  FUZZ_REQUIRE(result == RESULT_OK || result == RESULT_PARAMETER_ERROR);
  FUZZ_REQUIRE(result == want.result);
  // Compared on refused command lines too, so the parser must leave the same partial state as the
  // model.
  for (int option = 0; option < kOptionCount; ++option) {
    FUZZ_REQUIRE(state->positions[option] == want.positions[option]);
  }
  FUZZ_REQUIRE(state->velm_name == want.names[kOptionA]);
  FUZZ_REQUIRE(state->quon_name == want.names[kOptionP]);
  FUZZ_REQUIRE(state->comment_name == want.names[kOptionX]);
  FUZZ_REQUIRE(state->interface_name == want.names[kOptionH]);
  FUZZ_REQUIRE(state->direction == want.direction);
  FUZZ_REQUIRE((state->direction == VELM_TO_QUON) ==
               (state->positions[kOptionP] > state->positions[kOptionA]));
  return 0;
}

/*
 * Checks how a program's arguments fill a RunState, and which lone argument asks for help or the
 * version. Rows of a table go through parse(), which puts a program name in front, and one
 * parameterized test compares the result code, direction, names and option positions, for refused
 * command lines as well as accepted ones. Separate tests cover inputs too large for the table:
 * tens of thousands of arguments and a very long name. The last test calls standalone_request on
 * its own, with no RunState.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/run_state.h"

namespace ruzuda {
namespace {

// What one parse leaves behind. The code has no value until parse() has run, so read it only
// afterwards.
struct Parsed {
  ResultCode code;
  RunState state;
};

// argv[0] is the program, as the process receives it.
void parse(const std::vector<std::string>& args, Parsed& parsed) {
  // Unlike a process's own argv, this array has no null pointer after the last argument, so the
  // code under test has to stop by the count.
  std::vector<const char*> argv = {"RUZUDA"};
  // The pointers borrow from args, which must stay unchanged until the call returns.
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  parsed.code = parse_command_line(parsed.state, static_cast<int>(argv.size()), argv.data());
}

// One command line and the whole state expected of it. Every field is compared, so a row for a
// refused line also fixes how much was filled in before or after the bad argument.
struct ParseCase {
  const char* label;
  std::vector<std::string> args;
  // 0 when accepted, 100 when refused. A refusal need not end the parse: "/Z", "/A", "/P" gives
  // 100 but still records /A at 2 and /P at 3, while "/A", "foo", "/P" stops with /P at 0.
  ResultCode code;
  // VELM_TO_QUON exactly when the position of /P is greater than that of /A, an absent option
  // counting as 0. So /P without /A gives VELM_TO_QUON, and neither of them gives QUON_TO_VELM.
  Direction direction;
  // Empty when the option was not reached, a default name when its letter stands alone, otherwise
  // the text after the letter unchanged: "/xmark" gives "mark", with no ".DAT" added.
  std::string velm_name, quon_name, comment_name, interface_name;
  // Each is the option's index in argv, from 1, or 0 when it was not recorded. A repeated option
  // keeps its last index.
  OptionPositions positions;  // A P X H U M B C
};

// clang-format off
const ParseCase kCases[] = {
    // label, arguments, code, direction, VELM, QUON, comment data and interface names,
    // positions of A P X H U M B C
    {"defaults in VELM to QUON order", {"/A", "/P"},
     0, VELM_TO_QUON, "VELM01.DAT", "QUON01.DAT", "", "", {1, 2, 0, 0, 0, 0, 0, 0}},
    {"lower case, QUON to VELM order", {"/p", "/a"},
     0, QUON_TO_VELM, "VELM01.DAT", "QUON01.DAT", "", "", {2, 1, 0, 0, 0, 0, 0, 0}},
    {"names after the letters, case kept", {"/pQuon.Txt", "/aC:\\LIST\\VELM"},
     0, QUON_TO_VELM, "C:\\LIST\\VELM", "Quon.Txt", "", "", {2, 1, 0, 0, 0, 0, 0, 0}},
    {"every option once, lower case", {"/xmark", "/hiface", "/u", "/b", "/asub.d/v", "/p"},
     0, VELM_TO_QUON, "sub.d/v", "QUON01.DAT", "mark", "iface", {5, 6, 1, 2, 3, 0, 4, 0}},
    {"/X /H alone leave the main names empty", {"/X", "/H"},
     0, QUON_TO_VELM, "", "", "VELM@MRK.DAT", "VELM@SYD.DAT", {0, 0, 1, 2, 0, 0, 0, 0}},
    {"/P without /A writes the QUON file", {"/P", "/U"},
     0, VELM_TO_QUON, "", "QUON01.DAT", "", "", {0, 1, 0, 0, 2, 0, 0, 0}},
    {"/A without /P writes the VELM file", {"/M", "/A"},
     0, QUON_TO_VELM, "VELM01.DAT", "", "", "", {2, 0, 0, 0, 0, 1, 0, 0}},
    {"neither /A nor /P", {"/C", "/X"},
     0, QUON_TO_VELM, "", "", "VELM@MRK.DAT", "", {0, 0, 2, 0, 0, 0, 0, 1}},
    {"last /A counts, for its name and the direction", {"/Afoo", "/P", "/Abar"},
     0, QUON_TO_VELM, "bar", "QUON01.DAT", "", "", {3, 2, 0, 0, 0, 0, 0, 0}},
    {"last /P counts", {"/P", "/A", "/Pq"},
     0, VELM_TO_QUON, "VELM01.DAT", "q", "", "", {2, 3, 0, 0, 0, 0, 0, 0}},
    {"text after /U /M /B /C is ignored", {"/Uxyz", "/Bxyz"},
     0, QUON_TO_VELM, "", "", "", "", {0, 0, 0, 0, 1, 0, 2, 0}},
    {"/U twice", {"/U", "/U"},
     0, QUON_TO_VELM, "", "", "", "", {0, 0, 0, 0, 2, 0, 0, 0}},

    {"no arguments", {},
     100, QUON_TO_VELM, "", "", "", "", {}},
    {"one valid argument is not looked at", {"/P"},
     100, QUON_TO_VELM, "", "", "", "", {}},
    {"name apart from its option stops the parse", {"/A", "foo", "/P"},
     100, QUON_TO_VELM, "VELM01.DAT", "", "", "", {1, 0, 0, 0, 0, 0, 0, 0}},
    {"empty argument stops the parse", {"/A", "", "/P"},
     100, QUON_TO_VELM, "VELM01.DAT", "", "", "", {1, 0, 0, 0, 0, 0, 0, 0}},
    {"\"/\" alone; the parse goes on", {"/", "/A", "/P"},
     100, VELM_TO_QUON, "VELM01.DAT", "QUON01.DAT", "", "", {2, 3, 0, 0, 0, 0, 0, 0}},
    {"unknown letter; the parse goes on", {"/Z", "/A", "/P"},
     100, VELM_TO_QUON, "VELM01.DAT", "QUON01.DAT", "", "", {2, 3, 0, 0, 0, 0, 0, 0}},
    {"digit", {"/1", "/A"},
     100, QUON_TO_VELM, "VELM01.DAT", "", "", "", {2, 0, 0, 0, 0, 0, 0, 0}},
    {"double-byte character after /", {"/\x82\x60", "/A"},
     100, QUON_TO_VELM, "VELM01.DAT", "", "", "", {2, 0, 0, 0, 0, 0, 0, 0}},
    {"/U then /M", {"/U", "/M"},
     100, QUON_TO_VELM, "", "", "", "", {0, 0, 0, 0, 1, 2, 0, 0}},
    {"/M then /U", {"/m", "/u"},
     100, QUON_TO_VELM, "", "", "", "", {0, 0, 0, 0, 2, 1, 0, 0}},
    {"/B then /C", {"/B", "/C"},
     100, QUON_TO_VELM, "", "", "", "", {0, 0, 0, 0, 0, 0, 1, 2}},
    {"/C then /B, far apart", {"/c", "/A", "/P", "/b"},
     100, VELM_TO_QUON, "VELM01.DAT", "QUON01.DAT", "", "", {2, 3, 0, 0, 0, 0, 4, 1}},
};
// clang-format on

void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << c.label;
}

// The plain TEST cases below reuse this name without the fixture. They do not clash, because the
// instantiated suite is called Cases/ParseCommandLine.
class ParseCommandLine : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLine, FillsPositionsNamesAndDirection) {
  const ParseCase& expected = GetParam();
  Parsed parsed;
  parse(expected.args, parsed);
  EXPECT_EQ(parsed.code, expected.code);
  EXPECT_EQ(parsed.state.direction, expected.direction);
  EXPECT_EQ(parsed.state.velm_name, expected.velm_name);
  EXPECT_EQ(parsed.state.quon_name, expected.quon_name);
  EXPECT_EQ(parsed.state.comment_name, expected.comment_name);
  EXPECT_EQ(parsed.state.interface_name, expected.interface_name);
  EXPECT_EQ(parsed.state.positions, expected.positions);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseCommandLine, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                           // GoogleTest wants unique names of letters, digits and underscores. The
                           // index keeps them unique even if two labels differ only in
                           // punctuation: "/U twice", at index 11, becomes "11__U_twice".
                           std::string name = std::to_string(info.index) + "_";
                           for (const char* c = info.param.label; *c != '\0'; ++c) {
                             const bool keep = (*c >= 'a' && *c <= 'z') ||
                                               (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
                             name += keep ? *c : '_';
                           }
                           return name;
                         });

// Positions beyond 32767 still order /A and /P rightly, either way round.
TEST(ParseCommandLine, ThousandsOfArguments) {
  // The fillers take positions 2 to 40001 and the last option 40002. Held in a signed 16-bit
  // number that would wrap to -25534, sort before position 1 and turn the direction round.
  constexpr int kFillers = 40000;
  for (const bool a_first : {true, false}) {
    std::vector<std::string> args = {a_first ? "/A" : "/P"};
    args.insert(args.end(), kFillers, "/U");
    args.push_back(a_first ? "/P" : "/A");
    Parsed parsed;
    parse(args, parsed);
    EXPECT_EQ(parsed.code, 0);
    EXPECT_EQ(parsed.state.positions[a_first ? kOptionP : kOptionA], kFillers + 2);
    EXPECT_EQ(parsed.state.positions[kOptionU], kFillers + 1);
    EXPECT_EQ(parsed.state.direction, a_first ? VELM_TO_QUON : QUON_TO_VELM);
  }
}

// The argument strings are temporaries, gone before the checks, so the state has to hold the name
// itself.
TEST(ParseCommandLine, LongNameIsTakenWhole) {
  const std::string name(10000, 'n');
  Parsed parsed;
  parse({"/P", "/A" + name}, parsed);
  EXPECT_EQ(parsed.code, 0);
  EXPECT_EQ(parsed.state.velm_name, name);
  EXPECT_EQ(parsed.state.direction, QUON_TO_VELM);
}

// These rows have no label, so a failure is traced by printing the arguments.
struct RequestCase {
  std::vector<std::string> args;
  StandaloneRequest request;
};

// Help and the version only as the only argument; "/?" among options is an
// option letter like any other, left to the parse to refuse.
TEST(StandaloneRequest, OnlyTheWholeOnlyArgument) {
  // clang-format off
  const RequestCase cases[] = {
      {{"--help"}, StandaloneRequest::kHelp},
      {{"-h"}, StandaloneRequest::kHelp},
      {{"/?"}, StandaloneRequest::kHelp},
      {{"--version"}, StandaloneRequest::kVersion},
      {{}, StandaloneRequest::kNone},
      {{"/?", "/A"}, StandaloneRequest::kNone},
      {{"/A", "/?"}, StandaloneRequest::kNone},
      {{"/??"}, StandaloneRequest::kNone},
      {{"/"}, StandaloneRequest::kNone},
      {{"-?"}, StandaloneRequest::kNone},
      {{"\\?"}, StandaloneRequest::kNone},
      {{"/h"}, StandaloneRequest::kNone},
  };
  // clang-format on
  for (const RequestCase& c : cases) {
    // With the program name in front, a lone argument means a count of 2, and the row without
    // arguments passes a count of 1.
    std::vector<const char*> argv = {"RUZUDA"};
    for (const std::string& arg : c.args) argv.push_back(arg.c_str());
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(standalone_request(static_cast<int>(argv.size()), argv.data()), c.request);
  }
}

}  // namespace
}  // namespace ruzuda

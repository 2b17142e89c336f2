// A file of the other kind named as the input (a VELM file after /P, a QUON
// file after /A) is refused before anything is asked or written, the output as
// it was; and every file of the examples, the fixtures and the generated
// contacts still converts in its own direction, byte for byte as the engine
// converts it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "convert/engine.h"
#include "gtest/gtest.h"
#include "support/expected_output.h"
#include "support/sample_contacts.h"
#include "support/test_support.h"
#include "text/console_texts.h"

namespace ruzuda {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::failure_report;
using test::read_file;
using test::run_ruzuda;
using test::success_line;
using test::TempDir;
using test::text;
using test::write_file;

const std::string kSource = RUZUDA_SOURCE_DIR;

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int k = 0; k < times; ++k) out += piece;
  return out;
}

// What an output file holds before a refused run: data of its kind, and for
// a QUON file the end-of-file mark that an open for appending would take.
const std::string kVelmOutput = std::string(768, 'v') + "\x1a";
const std::string kQuonOutput = repeated(std::string(52, ',') + "\r\n", 3) + "\x1a";

struct RefusalCase {
  const char* label;
  std::vector<std::string> args;  // the input is IN.DAT, the output OUT.DAT
  std::string input;
  const char* output;  // nullptr: no output file before the run
  int status;
};

TEST(OtherKindOfInput, IsRefusedWithTheOutputAsItWas) {
  const std::string velm = read_file(kSource + "/examples/VELM01.DAT");
  const std::string quon = read_file(kSource + "/examples/QUON01.DAT");
  const RefusalCase cases[] = {
      {"VELM file after /P, /U", {"/PIN", "/AOUT", "/U"}, velm, kVelmOutput.c_str(), 112},
      {"VELM file after /P, /M", {"/PIN", "/AOUT", "/M"}, velm, kVelmOutput.c_str(), 112},
      {"VELM file after /P, no answer given", {"/PIN", "/AOUT"}, velm, kVelmOutput.c_str(), 112},
      {"VELM file after /P, a new output", {"/PIN", "/AOUT"}, velm, nullptr, 112},
      {"QUON file after /A, /U", {"/AIN", "/POUT", "/U"}, quon, kQuonOutput.c_str(), 111},
      {"QUON file after /A, /M", {"/AIN", "/POUT", "/M"}, quon, kQuonOutput.c_str(), 111},
      {"QUON file after /A, no answer given", {"/AIN", "/POUT"}, quon, kQuonOutput.c_str(), 111},
      {"QUON file after /A, a new output", {"/AIN", "/POUT"}, quon, nullptr, 111},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir.file("IN.DAT"), c.input);
    if (c.output != nullptr) write_file(dir.file("OUT.DAT"), c.output);
    const auto run = run_ruzuda(dir.path(), c.args);
    EXPECT_EQ(run.status, c.status);
    // Nothing asked, nothing converted: the banner and the framed report.
    EXPECT_EQ(run.out, text(BANNER) + failure_report(c.status));
    EXPECT_EQ(read_file(dir.file("IN.DAT")), c.input);
    if (c.output != nullptr) {
      EXPECT_EQ(read_file(dir.file("OUT.DAT")), c.output);
    } else {
      // The VELM output is opened, and so created, before the QUON input;
      // the QUON output only after the VELM input was looked at.
      EXPECT_EQ(test::file_exists(dir.file("OUT.DAT")), c.status == 112);
      EXPECT_EQ(read_file(dir.file("OUT.DAT")), "");
    }
  }
}

// A FIFO gives a first read only what its writer has written so far: the run
// reads on until it has seen the 768 bytes that the rule looks at.
TEST(OtherKindOfInput, IsToldFromAFifoThatDeliversItInPieces) {
  SKIP_FOR_WINDOWS_PROGRAM("FIFOs of POSIX");
  const std::string quon = read_file(kSource + "/examples/QUON01.DAT");
  ASSERT_GT(quon.size(), 768u);
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("IN.DAT").c_str(), 0600), 0);
  write_file(dir.file("OUT.DAT"), kQuonOutput);
  std::thread writer([&] {
    const int fd = open(dir.file("IN.DAT").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (std::size_t at = 0; at < quon.size(); at += 100) {
      if (write(fd, quon.data() + at, std::min<std::size_t>(100, quon.size() - at)) < 0) break;
      std::this_thread::sleep_for(5ms);
    }
    close(fd);
  });
  signal(SIGPIPE, SIG_IGN);
  const auto run = run_ruzuda(dir.path(), {"/AIN", "/POUT", "/U"});
  writer.join();
  EXPECT_EQ(run.status, 111);
  EXPECT_EQ(read_file(dir.file("OUT.DAT")), kQuonOutput);
}

// The output a conversion of input in direction gives, as the engine makes it.
std::string engine_output(Direction direction, const std::string& input, std::size_t& units) {
  const CommentTable table{};
  const ConversionOptions options{direction, MARK_AS_IS, &table};
  ConversionState state;
  state.progress_total = static_cast<std::int64_t>(input.size());
  std::vector<unsigned char> room(1 << 16);
  std::string output;
  std::size_t consumed = 0;
  units = 0;
  for (;;) {
    const UnitsConverted done = convert_units(
        options, state, reinterpret_cast<const unsigned char*>(input.data()) + consumed,
        input.size() - consumed, true, room.data(), room.size());
    output.append(reinterpret_cast<const char*>(room.data()), done.produced);
    consumed += done.consumed;
    units += done.units;
    if (done.result != RESULT_OK) return output;
  }
}

// Contacts made by examples/make_samples.py with seed, in both forms.
bool generated_contacts(const TempDir& dir, int seed, std::string& velm, std::string& quon) {
  const std::string command = "python3 " + kSource + "/examples/make_samples.py --count 600 " +
                              "--seed " + std::to_string(seed) + " --velm " + dir.file("gen.velm") +
                              " --quon " + dir.file("gen.quon");
  if (std::system(command.c_str()) != 0) return false;
  velm = read_file(dir.file("gen.velm"));
  quon = read_file(dir.file("gen.quon"));
  return true;
}

struct CorpusFile {
  std::string label;
  std::string bytes;
  Direction own;           // the direction that reads the file as what it is
  bool refused_other_way;  // the rule tells its kind (every file but the special ones)
};

// Every VELM record with CR or LF bytes in it: at the start of the name, in
// the middle of a range, in the last bytes of the record.
std::string with_line_ends(std::string records) {
  for (std::size_t at = 0; at + 768 <= records.size(); at += 768) {
    records.replace(at + (at / 768 % 3 == 0 ? 0 : 46), 2, "\r\n");
    records[at + 767] = '\n';
  }
  return records;
}

TEST(OwnKindOfInput, EveryCorpusFileConvertsAsBefore) {
  TempDir gen;
  std::vector<CorpusFile> files = {
      {"examples/VELM01.DAT", read_file(kSource + "/examples/VELM01.DAT"), VELM_TO_QUON, true},
      {"examples/QUON01.DAT", read_file(kSource + "/examples/QUON01.DAT"), QUON_TO_VELM, true},
      {"bench/fixtures/contacts.velm", read_file(kSource + "/bench/fixtures/contacts.velm"),
       VELM_TO_QUON, true},
      {"bench/fixtures/contacts.quon", read_file(kSource + "/bench/fixtures/contacts.quon"),
       QUON_TO_VELM, true},
      {"sample records", test::velm_records(500), VELM_TO_QUON, true},
      {"sample lines", test::quon_lines(500), QUON_TO_VELM, true},
      {"records with every range full", repeated(test::velm_record_with_full_ranges('F'), 40),
       VELM_TO_QUON, true},
      // A record that begins with CR LF reads as a QUON line of empty fields.
      {"records holding CR and LF", with_line_ends(test::velm_records(40)), VELM_TO_QUON, false},
      // The reader takes a 0 byte where a field begins for the end of the line.
      {"lines with a 0 byte in line 2",
       test::quon_lines(1) + ",,,\"a\",\0\"b\",\r\n"s + test::quon_lines(30), QUON_TO_VELM, false},
      {"an empty VELM file", "", VELM_TO_QUON, false},
      {"an empty QUON file", "", QUON_TO_VELM, false},
  };
  for (const int seed : {1, 2, 3}) {
    std::string velm, quon;
    ASSERT_TRUE(generated_contacts(gen, seed, velm, quon)) << "python3 runs make_samples.py";
    files.push_back({"generated records, seed " + std::to_string(seed), velm, VELM_TO_QUON, true});
    files.push_back({"generated lines, seed " + std::to_string(seed), quon, QUON_TO_VELM, true});
  }
  for (const CorpusFile& file : files) {
    SCOPED_TRACE(file.label);
    const bool from_velm = file.own == VELM_TO_QUON;
    std::size_t units = 0;
    const std::string expected = engine_output(file.own, file.bytes, units);
    ASSERT_TRUE(file.bytes.empty() || units > 0);
    {
      TempDir dir;
      write_file(dir.file("IN.DAT"), file.bytes);
      const auto run =
          run_ruzuda(dir.path(), from_velm ? std::vector<std::string>{"/AIN", "/POUT"}
                                           : std::vector<std::string>{"/PIN", "/AOUT"});
      EXPECT_EQ(run.status, 0);
      EXPECT_TRUE(run.out.ends_with(success_line(units))) << run.out;
      EXPECT_TRUE(read_file(dir.file("OUT.DAT")) == expected) << "the output differs";
    }
    if (file.refused_other_way) {
      TempDir dir;
      write_file(dir.file("IN.DAT"), file.bytes);
      const std::string output = from_velm ? kVelmOutput : kQuonOutput;
      write_file(dir.file("OUT.DAT"), output);
      const auto run =
          run_ruzuda(dir.path(), from_velm ? std::vector<std::string>{"/PIN", "/AOUT"}
                                           : std::vector<std::string>{"/AIN", "/POUT"});
      EXPECT_EQ(run.status, from_velm ? 112 : 111);
      EXPECT_EQ(read_file(dir.file("OUT.DAT")), output);
    }
  }
}

}  // namespace
}  // namespace ruzuda

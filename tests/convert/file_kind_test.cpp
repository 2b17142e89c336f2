// Telling a VELM file from a QUON file by its first bytes: what each kind of
// file is taken for, whole and in a first part, and that a file taken for VELM
// records yields no contact when it is read as a QUON input.
#include "convert/file_kind.h"

#include <string>
#include <vector>

#include "convert/engine.h"
#include "gtest/gtest.h"
#include "support/sample_contacts.h"
#include "support/test_support.h"

namespace ruzuda {
namespace {

using namespace std::string_literals;

const std::string kFixtures = RUZUDA_SOURCE_DIR "/bench/fixtures";
const std::string kExamples = RUZUDA_SOURCE_DIR "/examples";

// 佐藤 in Shift_JIS.
const std::string kSato = "\x8d\xb2\x93\xa1";

std::string record_with(std::initializer_list<std::pair<std::size_t, std::string>> ranges,
                        char fill = '\0') {
  std::string record(kVelmRecordSize, fill);
  for (const auto& [offset, bytes] : ranges) record.replace(offset, bytes.size(), bytes);
  return record;
}

// A QUON line as the writer makes it, with texts[k] quoted in field k, through
// CR LF.
std::string line_with(std::initializer_list<std::pair<std::size_t, std::string>> texts = {}) {
  std::vector<std::string> fields(kQuonFieldCount);
  for (const auto& [k, text] : texts) fields[k] = text;
  std::string line;
  for (const std::string& text : fields) line += (text.empty() ? "" : "\"" + text + "\"") + ",";
  return line + std::string(kQuonTrailingEmptyFields, ',') + "\r\n";
}

FileKind kind_of(const std::string& bytes, bool whole) {
  return plain_file_kind(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), whole);
}

// The contacts a QUON input of these bytes yields.
std::size_t lines_converted(const std::string& bytes) {
  const CommentTable table{};
  const ConversionOptions options{QUON_TO_VELM, MARK_AS_IS, &table};
  ConversionState state;
  state.progress_total = static_cast<std::int64_t>(bytes.size());
  std::vector<unsigned char> output(bytes.size() * 2 + kMaxUnitOutputSize);
  const UnitsConverted done =
      convert_units(options, state, reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), true, output.data(), output.size());
  return done.units;
}

struct KindCase {
  const char* label;
  std::string bytes;
  bool whole;
  FileKind kind;
};

TEST(PlainFileKind, TellsRecordsFromLinesAndHasNoOpinionOtherwise) {
  const std::string contact = record_with({{0, kSato}, {182, "931127"}, {598, "C"}});
  const std::string line = line_with({{0, "C"}, {3, kSato}, {6, "'93/11/27"}});
  const std::string every_byte_set = record_with({{0, kSato}}, 'x');
  const std::string past_the_line_limit(kQuonLineLimit, 'x');
  std::string many_lines;
  while (many_lines.size() < kVelmRecordSize) many_lines += line;
  const KindCase cases[] = {
      {"a record with a name", contact, true, FileKind::kVelmRecords},
      {"a first part of records", (contact + contact).substr(0, 100), false,
       FileKind::kVelmRecords},
      {"a piece shorter than a record", "#1\0\0\0"s, true, FileKind::kVelmRecords},
      {"every range full", test::velm_record_with_full_ranges('A'), true, FileKind::kVelmRecords},
      {"records holding CR LF", record_with({{0, kSato + "\r\n"}, {46, "\n"}}) + contact, true,
       FileKind::kVelmRecords},
      // The reader takes the CR LF for an empty contact.
      {"a record that begins with CR LF", record_with({{0, "\r\n" + kSato}}), true,
       FileKind::kNoOpinion},
      {"a name that begins with a quote", record_with({{0, "\"a\",b"}}), true,
       FileKind::kVelmRecords},
      // An empty name: the QUON reader takes the bytes up to the first LF for
      // an empty contact, but with no LF they are no line at all.
      {"an empty first name and no LF", record_with({{20, kSato}}), true, FileKind::kVelmRecords},
      {"an empty first name, an LF later", record_with({{20, kSato}, {46, "\n"}}), true,
       FileKind::kNoOpinion},
      {"an empty first name in a first part", record_with({{20, kSato}}), false,
       FileKind::kNoOpinion},
      {"a 0 byte, then no LF past the line limit", "\0"s + past_the_line_limit, false,
       FileKind::kVelmRecords},
      {"a 0 byte, then no LF up to the line limit", "\0"s + past_the_line_limit.substr(1), false,
       FileKind::kNoOpinion},
      {"a record with every byte set", every_byte_set, true, FileKind::kNoOpinion},
      {"a 0 byte only past the first 768", every_byte_set + contact, true, FileKind::kNoOpinion},
      {"every byte set and CR LF", record_with({{0, kSato + "\r\n"}}, 'x'), true,
       FileKind::kNoOpinion},

      {"a QUON line", line, true, FileKind::kQuonText},
      {"QUON lines in a first part", many_lines.substr(0, kVelmRecordSize), false,
       FileKind::kQuonText},
      {"a first part shorter than a record", line, false, FileKind::kNoOpinion},
      {"all fields empty", line_with(), true, FileKind::kQuonText},
      {"a line with LF alone", line.substr(0, line.size() - 2) + "\n", true, FileKind::kQuonText},
      {"a 0 byte in line 2", line + "\"a\0b\","s + line, true, FileKind::kNoOpinion},
      {"a 0 byte after line 1 ends its fields", line.substr(0, line.size() - 2) + "\0\r\n"s, true,
       FileKind::kNoOpinion},
      // Refused at line 1 all the same: no contact is lost.
      {"a 0 byte in a field of line 1", "\"a\0b\","s + line, true, FileKind::kVelmRecords},
      {"a line ended after 22 fields", std::string(22, ',') + "\r\n" + every_byte_set, true,
       FileKind::kNoOpinion},
      {"a line ended after 23 fields", std::string(23, ',') + "\r\n" + every_byte_set, true,
       FileKind::kQuonText},
      {"a CR for an empty field", "\r" + std::string(51, ',') + "\r\n", true, FileKind::kNoOpinion},
      {"a space before the first field", " \"a\"," + std::string(51, ',') + "\r\n", true,
       FileKind::kNoOpinion},
      {"a blank first line", "\r\n" + line, true, FileKind::kNoOpinion},
      {"a field with no closing quote", "\"a\r\n" + line, true, FileKind::kNoOpinion},
      {"a first line that ends past 768 bytes",
       ",,,\"" + std::string(800, 'x') + "\"," + line.substr(4), true, FileKind::kNoOpinion},
      {"a line of bytes that are no fields", "abc\r\n", true, FileKind::kNoOpinion},
      {"an end-of-file mark alone", "\x1a", true, FileKind::kNoOpinion},
      {"an empty file", "", true, FileKind::kNoOpinion},
      {"an empty first part", "", false, FileKind::kNoOpinion},

      // UTF-16 text holds 0 bytes and no line the reader takes, yet is text.
      {"UTF-16LE with its byte-order mark", "\xff\xfe\"\0a\0\"\0,\0"s, true, FileKind::kNoOpinion},
      {"UTF-16BE with its byte-order mark", "\xfe\xff\0\"\0a\0\"\0,"s, true, FileKind::kNoOpinion},
      {"UTF-16LE without one", "\"\0a\0\"\0,\0"s, true, FileKind::kNoOpinion},
      {"UTF-16BE without one", "\0,\0\"\0a\0\"\0,"s, true, FileKind::kNoOpinion},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(kind_of(c.bytes, c.whole), c.kind);
    // The promise the rule keeps: a QUON input taken for records yields nothing.
    if (c.whole && c.kind == FileKind::kVelmRecords) {
      EXPECT_EQ(lines_converted(c.bytes), 0u);
    }
  }
}

// The bundled files and the bench fixtures, whole and by their first 768
// bytes; and each of the fixtures' records or lines at the start of a file, so
// that no contact of theirs is ever taken for the other kind.
TEST(PlainFileKind, TakesEveryBundledFileForItsOwnKind) {
  struct File {
    std::string path;
    FileKind kind;
  };
  const File files[] = {{kExamples + "/VELM01.DAT", FileKind::kVelmRecords},
                        {kExamples + "/QUON01.DAT", FileKind::kQuonText},
                        {kFixtures + "/contacts.velm", FileKind::kVelmRecords},
                        {kFixtures + "/contacts.quon", FileKind::kQuonText}};
  for (const File& file : files) {
    SCOPED_TRACE(file.path);
    const std::string bytes = test::read_file(file.path);
    ASSERT_GT(bytes.size(), 2 * kVelmRecordSize);
    EXPECT_EQ(kind_of(bytes, true), file.kind);
    EXPECT_EQ(kind_of(bytes.substr(0, kVelmRecordSize), false), file.kind);
  }
  const std::string records = test::read_file(kFixtures + "/contacts.velm");
  for (std::size_t at = 0; at + kVelmRecordSize <= records.size(); at += kVelmRecordSize) {
    EXPECT_EQ(kind_of(records.substr(at, kVelmRecordSize), true), FileKind::kVelmRecords) << at;
  }
  const std::string lines = test::read_file(kFixtures + "/contacts.quon");
  for (std::size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1) {
    EXPECT_EQ(kind_of(lines.substr(at), true), FileKind::kQuonText) << at;
  }
}

}  // namespace
}  // namespace ruzuda

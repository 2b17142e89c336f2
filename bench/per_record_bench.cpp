// The per-record work of a run without its file and console traffic: one
// benchmark iteration is one record, so the time shown is the time per record.
// Every benchmark rotates through the sixty-four contacts in fixtures/, so the
// branch predictor and the caches see a list, not one record over and over.

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert/dates.h"
#include "convert/engine.h"
#include "convert/field_map.h"
#include "convert/progress.h"
#include "formats/comment_table.h"
#include "formats/quon_line.h"
#include "formats/velm_record.h"

namespace ruzuda {
namespace {

using QuonDate = std::array<unsigned char, kQuonDateWidth>;

struct Contacts {
  bool loaded = false;
  std::string failure;
  std::vector<VelmRecord> records;
  std::vector<std::string> lines;  // each through its CR LF, as read from the file
  std::vector<QuonFields> fields;  // the fields of each line, for the writer alone
  std::vector<QuonDate> dates;     // the date field of each line
  CommentTable table{};
};

bool read_whole(const std::string& name, std::string& bytes) {
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return false;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, got);
  const bool ok = std::ferror(file) == 0;
  std::fclose(file);
  return ok;
}

Contacts load_contacts() {
  Contacts contacts;
  const std::string directory = RUZUDA_BENCH_FIXTURES;
  std::string velm;
  std::string quon;
  std::string marks;
  if (!read_whole(directory + "/contacts.velm", velm) ||
      !read_whole(directory + "/contacts.quon", quon) ||
      !read_whole(directory + "/marks.dat", marks)) {
    contacts.failure = "cannot read the fixtures in " + directory;
    return contacts;
  }
  if (velm.empty() || velm.size() % kVelmRecordSize != 0 ||
      marks.size() != sizeof(CommentEntry) * kCommentEntryCount) {
    contacts.failure = "fixtures of unexpected size in " + directory;
    return contacts;
  }

  contacts.records.resize(velm.size() / kVelmRecordSize);
  std::memcpy(contacts.records.data(), velm.data(), velm.size());
  std::memcpy(contacts.table.data(), marks.data(), marks.size());

  for (std::size_t start = 0; start < quon.size();) {
    const std::size_t feed = quon.find('\n', start);
    const std::size_t end = feed == std::string::npos ? quon.size() : feed + 1;
    contacts.lines.push_back(quon.substr(start, end - start));
    start = end;
  }
  for (const std::string& line : contacts.lines) {
    QuonFields fields{};
    if (parse_quon_line(line.data(), line.size(), fields) != RESULT_OK) {
      contacts.failure = "a fixture line is not a QUON line";
      return contacts;
    }
    contacts.fields.push_back(fields);
    QuonDate date{};
    std::memcpy(date.data(), fields.field(kQuonDateField), kQuonDateWidth);
    contacts.dates.push_back(date);
  }
  contacts.loaded = !contacts.lines.empty();
  if (!contacts.loaded) contacts.failure = "the QUON fixture holds no line";
  return contacts;
}

const Contacts& contacts() {
  static const Contacts loaded = load_contacts();
  return loaded;
}

bool usable(benchmark::State& state) {
  if (contacts().loaded) return true;
  state.SkipWithError(contacts().failure.c_str());
  return false;
}

// The next position in a rotation over count entries.
std::size_t next(std::size_t k, std::size_t count) {
  return k + 1 == count ? 0 : k + 1;
}

MarkMode mark_mode(const benchmark::State& state) {
  return state.range(0) != 0 ? MARK_CONVERT : MARK_AS_IS;
}

// The long way of a record and of a line, which a run takes for the few
// whose fields do not read back or that hold unusual bytes (and which the
// tests hold the short way to), and before that took for every one.
void BM_VelmToQuon(benchmark::State& state) {
  if (!usable(state)) return;
  const Contacts& c = contacts();
  const MarkMode mode = mark_mode(state);
  QuonFields fields{};
  LineBuffer line{};
  UnitLosses losses;  // counted as a run counts them
  std::size_t k = 0;
  std::int64_t line_bytes = 0;
  for (auto _ : state) {
    velm_to_quon_fields(c.records[k], mode, c.table, fields, line, losses);
    benchmark::DoNotOptimize(line.length);
    benchmark::DoNotOptimize(losses.kinds);
    benchmark::ClobberMemory();
    line_bytes += static_cast<std::int64_t>(line.length);
    k = next(k, c.records.size());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kVelmRecordSize));
  state.counters["line_bytes"] =
      benchmark::Counter(static_cast<double>(line_bytes) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_VelmToQuon)->ArgName("convert_marks")->Arg(0)->Arg(1);

void BM_QuonToVelm(benchmark::State& state) {
  if (!usable(state)) return;
  const Contacts& c = contacts();
  const MarkMode mode = mark_mode(state);
  VelmRecord record{};
  UnitLosses losses;
  std::size_t k = 0;
  std::int64_t input_bytes = 0;
  for (auto _ : state) {
    const std::string& line = c.lines[k];
    const ResultCode result =
        quon_fields_to_velm(line.data(), line.size(), mode, c.table, record, losses);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(losses.kinds);
    benchmark::ClobberMemory();
    if (result != RESULT_OK) {
      state.SkipWithError("a fixture line was refused");
      break;
    }
    input_bytes += static_cast<std::int64_t>(line.size());
    k = next(k, c.lines.size());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(input_bytes);
}
BENCHMARK(BM_QuonToVelm)->ArgName("convert_marks")->Arg(0)->Arg(1);

// The short way a run takes for nearly every record and line: a record
// straight into its stored line, a line in one pass over its bits.
void BM_StoredLine(benchmark::State& state) {
  if (!usable(state)) return;
  const Contacts& c = contacts();
  const MarkMode mode = mark_mode(state);
  std::vector<char> out(kMaxStoredLineSize + kStoredLineSlack);
  std::size_t k = 0;
  std::int64_t left_over = 0;  // records the short way leaves to the long one
  for (auto _ : state) {
    const std::size_t length = store_plain_line(c.records[k], mode, c.table, out.data());
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
    left_over += length == 0 ? 1 : 0;
    k = next(k, c.records.size());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["long_way"] =
      benchmark::Counter(static_cast<double>(left_over) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_StoredLine)->ArgName("convert_marks")->Arg(0)->Arg(1);

void BM_PlainLine(benchmark::State& state) {
  if (!usable(state)) return;
  const Contacts& c = contacts();
  const MarkMode mode = mark_mode(state);
  // Each line with the bytes after it that the reader may look at.
  std::vector<std::string> held;
  for (const std::string& line : c.lines) held.push_back(line + std::string(kPlainLineSlack, ','));
  VelmRecord record{};
  UnitLosses losses;
  std::size_t k = 0;
  std::int64_t left_over = 0;  // lines the short way leaves to the long one
  for (auto _ : state) {
    const bool plain = fill_record_from_plain_line(held[k].data(), c.lines[k].size(), mode, c.table,
                                                   record, losses);
    benchmark::DoNotOptimize(plain);
    benchmark::DoNotOptimize(losses.kinds);
    benchmark::ClobberMemory();
    left_over += plain ? 0 : 1;
    k = next(k, c.lines.size());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["long_way"] =
      benchmark::Counter(static_cast<double>(left_over) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PlainLine)->ArgName("convert_marks")->Arg(0)->Arg(1);

// The fixture as one input of the direction's units, as a file holds them.
std::string whole_input(const Contacts& c, bool to_quon) {
  std::string input;
  if (to_quon) {
    input.assign(reinterpret_cast<const char*>(c.records.data()),
                 c.records.size() * kVelmRecordSize);
  } else {
    for (const std::string& line : c.lines) input += line;
  }
  return input;
}

// The whole fixture as one run's input, in the direction state.range(0) names
// (0 toward QUON), with room for all its output and the total of a run of a
// million such units.
struct WholeRun {
  explicit WholeRun(const benchmark::State& state)
      : to_quon(state.range(0) == 0),
        input(whole_input(contacts(), to_quon)),
        units(to_quon ? contacts().records.size() : contacts().lines.size()),
        output(units * kMaxUnitOutputSize),
        options{to_quon ? VELM_TO_QUON : QUON_TO_VELM, MARK_AS_IS, &contacts().table},
        progress_total(static_cast<std::int64_t>(input.size() / units) * kMillionUnits) {}

  const unsigned char* input_bytes() const {
    return reinterpret_cast<const unsigned char*>(input.data());
  }
  bool converted_all(benchmark::State& state, const UnitsConverted& done) const {
    if (done.units == units) return true;
    state.SkipWithError("the engine did not convert every fixture unit");
    return false;
  }
  void count_items(benchmark::State& state) const {
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(units));
  }

  static constexpr std::int64_t kMillionUnits = 1'000'000;
  bool to_quon;
  std::string input;
  std::size_t units;
  std::vector<unsigned char> output;
  ConversionOptions options;
  std::int64_t progress_total;
};

// The engine's buffer interface over the whole fixture at once, as a front end
// drives it: the conversion of each unit with the accounting of its bytes,
// progress and losses, per unit converted. The iterations are the pieces of
// one run of a million units, so that the percentage changes, and is worked
// out again, as rarely as in a large run.
void BM_ConvertUnits(benchmark::State& state) {
  if (!usable(state)) return;
  WholeRun whole(state);
  ConversionState conversion;
  conversion.progress_total = whole.progress_total;
  for (auto _ : state) {
    const UnitsConverted done =
        convert_units(whole.options, conversion, whole.input_bytes(), whole.input.size(), true,
                      whole.output.data(), whole.output.size());
    benchmark::DoNotOptimize(done.produced);
    benchmark::ClobberMemory();
    if (!whole.converted_all(state, done)) break;
  }
  whole.count_items(state);
}
BENCHMARK(BM_ConvertUnits)->ArgName("to_velm")->Arg(0)->Arg(1);

// The program's way: each iteration converts the fixture as one piece with a
// state of its own and merges it into the run's state, as the loop of one
// thread and the threads do, per unit converted.
void BM_ConvertPiece(benchmark::State& state) {
  if (!usable(state)) return;
  WholeRun whole(state);
  std::vector<std::size_t> input_ends(whole.units);
  std::vector<std::size_t> output_ends(whole.units);
  std::vector<std::uint8_t> loss_kinds(whole.units);
  ConversionState run;
  run.progress_total = whole.progress_total;
  ConversionState piece;
  for (auto _ : state) {
    UnitLog log{input_ends.data(), output_ends.data(), loss_kinds.data(), whole.units, 0};
    start_piece(piece, log, run.record_count);
    const UnitsConverted done =
        convert_piece(whole.options, piece, log, whole.input_bytes(), whole.input.size(), true,
                      whole.output.data(), whole.output.size());
    add_piece_notes(run, piece, log, log.units, run.record_count);
    for (std::size_t k = 0; k < log.units;) k += account_piece_units(run, log, k, log.units);
    benchmark::DoNotOptimize(done.produced);
    benchmark::ClobberMemory();
    if (!whole.converted_all(state, done)) break;
  }
  whole.count_items(state);
}
BENCHMARK(BM_ConvertPiece)->ArgName("to_velm")->Arg(0)->Arg(1);

// The two halves of the text side on their own, to show where a record's time goes.
void BM_WriteQuonLine(benchmark::State& state) {
  if (!usable(state)) return;
  const Contacts& c = contacts();
  LineBuffer line{};
  std::size_t k = 0;
  for (auto _ : state) {
    write_quon_line(c.fields[k], line);
    benchmark::DoNotOptimize(line.length);
    benchmark::ClobberMemory();
    k = next(k, c.fields.size());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteQuonLine);

void BM_ParseQuonLine(benchmark::State& state) {
  if (!usable(state)) return;
  const Contacts& c = contacts();
  QuonFields fields{};
  std::size_t k = 0;
  for (auto _ : state) {
    const std::string& line = c.lines[k];
    const ResultCode result = parse_quon_line(line.data(), line.size(), fields);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
    k = next(k, c.lines.size());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseQuonLine);

void BM_ParseQuonDate(benchmark::State& state) {
  if (!usable(state)) return;
  const Contacts& c = contacts();
  unsigned char velm_date[kVelmDateLength] = {};
  std::size_t k = 0;
  for (auto _ : state) {
    parse_quon_date(c.dates[k].data(), velm_date);
    benchmark::DoNotOptimize(velm_date);
    benchmark::ClobberMemory();
    k = next(k, c.dates.size());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseQuonDate);

// The percentage after each record of a 1,000,000-record VELM input, as the
// loop computes it: bytes done grow by one record, the total stays.
template <int (*Percent)(std::int64_t, std::int64_t)>
void BM_Progress(benchmark::State& state) {
  constexpr std::int64_t kRecords = 1'000'000;
  constexpr auto kRecordBytes = static_cast<std::int64_t>(kVelmRecordSize);
  constexpr std::int64_t kTotal = kRecords * kRecordBytes;
  std::int64_t done = 0;
  for (auto _ : state) {
    done = done >= kTotal ? kRecordBytes : done + kRecordBytes;
    benchmark::DoNotOptimize(Percent(done, kTotal));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Progress<progress_percent>)->Name("BM_ProgressPercent");
BENCHMARK(BM_Progress<progress_percent_exact>)->Name("BM_ProgressPercentExact");

}  // namespace
}  // namespace ruzuda

BENCHMARK_MAIN();

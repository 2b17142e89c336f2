#include "run/conversion_pipeline.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/file_stream.h"
#include "platform/memory.h"
#include "platform/threads.h"
#include "run/piece_ring.h"

namespace ruzuda {
namespace {

// One piece of the input and what it became. Its buffers are allocated once,
// before the first read, and reused for every piece its slot carries.
struct Piece {
  PageAlignedBytes input_bytes;
  PageAlignedBytes output_bytes;
  std::size_t input_capacity = 0;
  std::size_t output_capacity = 0;
  std::unique_ptr<std::size_t[]> input_ends;
  std::unique_ptr<std::size_t[]> output_ends;
  std::unique_ptr<std::uint8_t[]> loss_kinds;
  UnitLog log;
  ConversionState state;         // the conversion of this piece alone
  std::size_t size = 0;          // input bytes read into it
  std::uint64_t first_unit = 0;  // its first unit's number in the run, for lines
  UnitsConverted converted;      // what its conversion made of it
  // After its units: 0, RESULT_DONE at the input's end (nothing follows its
  // input), a read failure, or RESULT_QUON_DATA_ERROR for a line too long
  // found by the reading thread.
  ResultCode read_result = RESULT_OK;
  std::uint64_t unconverted_tail = 0;  // with a line too long at the end: its bytes
  int read_failure = 0;                // VELM input: why its read failed, if it did
};

struct Pipeline;

// How a direction fills its pieces; the ring, the conversion and the writer
// are the same for both.
struct PieceWork {
  // Fills piece number `number` of the input, setting its read_result.
  void (*fill)(Pipeline& pipeline, Piece& piece, std::uint64_t number);
  // Each converting thread fills the piece it converts; else one filling
  // thread fills them all in order.
  bool filled_in_place;
};

static_assert(pipeline_piece_count(kMaxConversionThreads) <= kMaxRingSlots);

// What the reading thread of lines keeps from piece to piece.
struct LineReader {
  ConversionState cut;             // where lines end, and a line too long read past
  unsigned char* carry = nullptr;  // bytes read beyond the last piece's lines
  std::size_t carried = 0;
  bool ended = false;       // the input's end was met
  std::uint64_t lines = 0;  // lines handed out in pieces so far
  std::size_t last_piece_bytes = 0;
};

struct Pipeline {
  explicit Pipeline(RunState& run) : state(run), options(conversion_options(run)) {}

  RunState& state;
  const ConversionOptions options;
  const PieceWork* work = nullptr;
  PieceRing ring;
  std::size_t piece_records = 1;
  std::unique_ptr<Piece[]> pieces;
  std::size_t piece_count = 0;
  LineReader reader;

  // Where the VELM input's first piece starts in the file; piece k follows
  // k whole pieces later.
  std::int64_t velm_start = 0;

  Piece& slot(std::uint64_t number) { return pieces[number % piece_count]; }
};

// The units the input's size promises, at least one. An input of no size (a
// pipe) may still bring any number: as many as the largest pieces hold.
std::uint64_t units_to_expect(const RunState& state) {
  const std::int64_t total = state.conversion.progress_total;
  if (total <= 0) return std::uint64_t{kMaxConversionThreads} * state.chunk_records;
  const auto size = static_cast<std::uint64_t>(total);
  const std::uint64_t per_unit =
      state.direction == VELM_TO_QUON ? kVelmRecordSize : kQuonPieceBytesPerRecord;
  return size / per_unit + 1;
}

// Pieces are no larger than the input needs, so that a short input takes
// little memory.
std::size_t records_per_piece(const RunState& state) {
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(units_to_expect(state), 1, state.chunk_records));
}

std::uint64_t pieces_to_expect(const RunState& state) {
  const std::uint64_t records = records_per_piece(state);
  return (units_to_expect(state) + records - 1) / records;
}

// False when there is not memory enough; then nothing has been read yet, and
// the loop of one thread can still do the work.
bool allocate_pieces(Pipeline& pipeline) {
  const std::size_t records = pipeline.piece_records;
  const bool to_quon = pipeline.state.direction == VELM_TO_QUON;
  pipeline.pieces.reset(new (std::nothrow) Piece[pipeline.piece_count]);
  if (!pipeline.pieces) return false;
  for (std::size_t k = 0; k < pipeline.piece_count; ++k) {
    Piece& piece = pipeline.pieces[k];
    piece.input_ends.reset(new (std::nothrow) std::size_t[records]);
    piece.output_ends.reset(new (std::nothrow) std::size_t[records]);
    piece.loss_kinds.reset(new (std::nothrow) std::uint8_t[records]);
    // The records, read or made, in huge pages where they are large.
    piece.input_capacity = to_quon ? records * kVelmRecordSize : kQuonBlockSize;
    piece.output_capacity = to_quon ? written_text_bytes(records) : records * kVelmRecordSize;
    const bool input_ok =
        to_quon ? allocate_page_aligned(piece.input_bytes, record_buffer_bytes(records),
                                        records_in_huge_pages(records))
                : allocate_page_aligned(piece.input_bytes, piece.input_capacity);
    const bool output_ok =
        to_quon ? allocate_page_aligned(piece.output_bytes, piece.output_capacity)
                : allocate_page_aligned(piece.output_bytes, record_buffer_bytes(records),
                                        records_in_huge_pages(records));
    if (!input_ok || !output_ok || !piece.input_ends || !piece.output_ends || !piece.loss_kinds) {
      return false;
    }
    piece.log = {piece.input_ends.get(), piece.output_ends.get(), piece.loss_kinds.get(), records,
                 0};
  }
  return true;
}

// Whole records, as many as the piece holds, read from where a read of the
// input piece after piece would find them: a short count is the end of the
// file or a failed read. A piece shorter than a record at the end of the file
// is not one, as the conversion has it.
void read_velm_piece(Pipeline& pipeline, Piece& piece, std::uint64_t number) {
  const std::size_t size = pipeline.piece_records * kVelmRecordSize;
  const std::int64_t position =
      pipeline.velm_start + static_cast<std::int64_t>(number * static_cast<std::uint64_t>(size));
  int failure = 0;
  piece.size =
      stream_read_at(pipeline.state.velm_stream, position, piece.input_bytes.data, size, failure);
  piece.read_failure = failure;
  piece.first_unit = number * pipeline.piece_records;
  // Past a failed read nothing is known of the input, so its last bytes are
  // no end of it.
  if (failure != 0) {
    piece.read_result = RESULT_VELM_READ_ERROR;
  } else if (piece.size < size) {
    piece.read_result = RESULT_DONE;
  } else {
    piece.read_result = RESULT_OK;
  }
}

// How much the reading thread reads for the rest of a piece: as much as the
// lines it has so far took on average for the lines still to come, or at
// first as much as the piece before took, so that little is read beyond the
// piece's last line and carried to the next.
std::size_t bytes_to_read(const Pipeline& pipeline, std::size_t lines, std::size_t line_bytes,
                          std::size_t room) {
  // A line too long to hold is read past as fast as the room allows.
  if (pipeline.reader.cut.overlong_bytes > 0) return room;
  constexpr std::size_t kMargin = 4096;
  std::size_t want = pipeline.reader.last_piece_bytes > 0
                         ? pipeline.reader.last_piece_bytes + kMargin
                         : pipeline.piece_records * kQuonPieceBytesPerRecord;
  if (lines > 0) want = (pipeline.piece_records - lines) * (line_bytes / lines + 1) + kMargin;
  return std::min(want, room);
}

// Whole lines, read straight into the piece, as many as the piece holds; the
// bytes read beyond them start the next piece. Where lines end, and what a
// line too long or the input's end is, the engine tells.
void read_quon_piece(Pipeline& pipeline, Piece& piece, std::uint64_t) {
  LineReader& reader = pipeline.reader;
  unsigned char* bytes = piece.input_bytes.data;
  std::memcpy(bytes, reader.carry, reader.carried);
  std::size_t held = reader.carried;
  std::size_t lines_end = 0;  // the piece's lines are its first lines_end bytes
  std::size_t lines = 0;
  piece.read_result = RESULT_OK;
  piece.unconverted_tail = 0;
  piece.first_unit = reader.lines;
  for (;;) {
    if (lines_end < held || reader.ended) {
      const bool reading_past = reader.cut.overlong_bytes > 0;
      const UnitsConverted cut = cut_lines(reader.cut, bytes + lines_end, held - lines_end,
                                           reader.ended, pipeline.piece_records - lines);
      lines += cut.units;
      if (cut.units == 0 && (reading_past || reader.cut.overlong_bytes > 0)) {
        // The bytes of a line too long are not kept.
        held = lines_end;
      } else {
        lines_end += cut.consumed;
      }
      if (cut.result != RESULT_OK) {
        piece.read_result = cut.result;
        piece.unconverted_tail = reader.cut.unconverted_tail;
        break;
      }
      if (lines == pipeline.piece_records) break;
    }
    // The lines so far go on their own when the rest cannot grow.
    if (held == piece.input_capacity) {
      if (lines > 0) break;
    }
    FileStream& input = pipeline.state.quon_stream;
    const std::size_t got =
        stream_read_some(input, bytes + held,
                         bytes_to_read(pipeline, lines, lines_end, piece.input_capacity - held));
    if (stream_error(input)) {
      piece.read_result = RESULT_QUON_READ_ERROR;
      break;
    }
    if (got == 0) reader.ended = true;
    held += got;
  }
  reader.carried = held - lines_end;
  std::memcpy(reader.carry, bytes + lines_end, reader.carried);
  piece.size = lines_end;
  reader.lines += lines;
  reader.last_piece_bytes = lines_end;
}

// Indexed by Direction. VELM records lie at places known in advance: each
// converting thread reads the piece it takes itself, so the reads go on side
// by side and the records are at hand in this processor's cache when
// converted. QUON pieces start where the lines before them end, known only
// once those are read: one thread reads them all, in order.
constexpr PieceWork kPieceWork[2] = {
    {read_velm_piece, true},
    {read_quon_piece, false},
};

// The piece's own conversion, from its first unit, as the loop of one thread
// converts the same units.
void convert_piece_of(Pipeline& pipeline, Piece& piece) {
  start_piece(piece.state, piece.log, piece.first_unit);
  piece.converted = convert_piece(pipeline.options, piece.state, piece.log, piece.input_bytes.data,
                                  piece.size, piece.read_result == RESULT_DONE,
                                  piece.output_bytes.data, piece.output_capacity);
}

// Fills the pieces of lines in order, for the converting threads.
void filling_thread(void* argument) {
  Pipeline& pipeline = *static_cast<Pipeline*>(argument);
  std::uint64_t number = 0;
  while (ring_claim(pipeline.ring, number)) {
    Piece& piece = pipeline.slot(number);
    pipeline.work->fill(pipeline, piece, number);
    const bool last = piece.read_result != RESULT_OK;
    ring_filled(pipeline.ring, last);
    if (last) return;
  }
}

// Converts pieces, filling them first where the direction fills them in
// place. Pieces are taken in order; after a short one nothing more is taken,
// and what was taken beyond it is never written, whatever the file holds
// there by then. The comment table and the mark mode are only read while the
// pipeline runs.
void converting_thread(void* argument) {
  Pipeline& pipeline = *static_cast<Pipeline*>(argument);
  const PieceWork& work = *pipeline.work;
  for (;;) {
    std::uint64_t number = 0;
    if (!(work.filled_in_place ? ring_claim(pipeline.ring, number)
                               : ring_take(pipeline.ring, number))) {
      return;
    }
    Piece& piece = pipeline.slot(number);
    if (work.filled_in_place) work.fill(pipeline, piece, number);
    convert_piece_of(pipeline, piece);
    // Once handed on, the piece is the writer's.
    const bool last = piece.read_result != RESULT_OK;
    ring_converted(pipeline.ring, number);
    if (work.filled_in_place && last) ring_end(pipeline.ring);
  }
}

// Writes a converted piece as the loop of one thread writes its units, and
// merges into the run the units the output took. Returns 0 when the input
// goes on after it, else the run's result.
ResultCode write_piece(Pipeline& pipeline, Piece& piece) {
  RunState& state = pipeline.state;
  const std::size_t units = piece.log.units;
  const std::size_t taken = stream_write_stored_units(output_stream(state), piece.output_bytes.data,
                                                      piece.log.output_ends, units);
  merge_units(state, piece.state, piece.log, taken);
  if (taken < units) return output_write_error(state);
  if (is_failure(piece.converted.result)) return piece.converted.result;
  // The reading thread of lines found the end of the input and what it left
  // out, or a line too long, read past with nothing of it held.
  if (piece.read_result == RESULT_DONE && piece.unconverted_tail > 0) {
    state.conversion.unconverted_tail = piece.unconverted_tail;
  }
  if (piece.converted.result == RESULT_DONE) return RESULT_DONE;
  if (piece.read_result == RESULT_QUON_DATA_ERROR) {
    state.conversion.in_line = "";
    state.conversion.in_line_length = 0;
  }
  return piece.read_result;
}

// Starts the threads that fill and convert the pieces: converting ones up to
// threads, and where the direction wants one, the thread that fills. False,
// with every thread started stopped and joined again, when not one converting
// thread or no filling thread could be started.
bool start_threads(Pipeline& pipeline, int threads, Thread (&converters)[kMaxConversionThreads],
                   Thread& filler) {
  int started = 0;
  for (int k = 0; k < threads; ++k) {
    if (thread_start(converters[k], converting_thread, &pipeline)) ++started;
  }
  if (started > 0 &&
      (pipeline.work->filled_in_place || thread_start(filler, filling_thread, &pipeline))) {
    return true;
  }
  ring_stop(pipeline.ring);
  for (Thread& converter : converters) thread_join(converter);
  return false;
}

}  // namespace

bool run_pipelined(RunState& state, ResultCode& result) {
  // A file of one piece has nothing to share out.
  const std::uint64_t pieces = pieces_to_expect(state);
  if (pieces <= 1) return false;
  Pipeline pipeline(state);
  pipeline.work = &kPieceWork[state.direction];
  const bool reading_in_place = pipeline.work->filled_in_place;
  if (reading_in_place) {
    pipeline.velm_start = stream_position(state.velm_stream);
    if (pipeline.velm_start < 0 || stream_eof(state.velm_stream) ||
        stream_error(state.velm_stream)) {
      return false;
    }
  } else {
    // The bytes read beyond a piece's lines wait in the input's block.
    pipeline.reader.carry = reinterpret_cast<unsigned char*>(stream_block(state.quon_stream));
  }
  const int threads = static_cast<int>(std::clamp<std::uint64_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(state.conversion_threads, 1)),
                              pieces),
      1, kMaxConversionThreads));
  pipeline.piece_records = records_per_piece(state);
  pipeline.piece_count = pipeline_piece_count(threads);
  ring_start(pipeline.ring, pipeline.piece_count);
  // Without the memory for the pieces, or the threads, nothing is read yet:
  // the loop of one thread does it all, in the memory the pieces gave back.
  Thread converters[kMaxConversionThreads];
  Thread filler;
  if (!allocate_pieces(pipeline) || !start_threads(pipeline, threads, converters, filler)) {
    return false;
  }

  std::int64_t velm_read = 0;  // the bytes of the pieces written, as read
  bool velm_at_end = false;
  int velm_failure = 0;
  for (std::uint64_t number = 0;; ++number) {
    ring_wait_converted(pipeline.ring);
    Piece& piece = pipeline.slot(number);
    result = write_piece(pipeline, piece);
    if (reading_in_place) {
      velm_read += static_cast<std::int64_t>(piece.size);
      velm_at_end = piece.read_result == RESULT_DONE;
      velm_failure = piece.read_failure;
    }
    // The piece the run ends at is not given back: the filling thread would
    // fill it again while a line refused in it is still to be reported.
    if (result != RESULT_OK) break;
    ring_written(pipeline.ring);
  }
  ring_stop(pipeline.ring);
  thread_join(filler);
  for (Thread& converter : converters) thread_join(converter);
  // The input stream as reading it piece after piece up to the last piece
  // written would have left it.
  if (reading_in_place) {
    stream_resume_at(state.velm_stream, pipeline.velm_start + velm_read, velm_at_end, velm_failure);
  }
  // A refused line outlives the pieces in the input's block, which takes any
  // line a piece holds.
  ConversionState& run = state.conversion;
  if (result == RESULT_QUON_DATA_ERROR && run.in_line_length > 0) {
    char* held = stream_block(state.quon_stream);
    std::memmove(held, run.in_line, run.in_line_length);
    run.in_line = held;
  }
  if (result != RESULT_DONE) run.unconverted_tail = 0;
  return true;
}

}  // namespace ruzuda

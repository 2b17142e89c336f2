#include "run/conversion_pipeline.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "convert/engine.h"
#include "convert/field_map.h"
#include "platform/file_stream.h"
#include "platform/memory.h"
#include "platform/threads.h"
#include "run/conversion_loops.h"
#include "run/piece_ring.h"

namespace ruzuda {
namespace {

// One piece of the input and what it became. Its buffers are allocated once,
// before the first read, and reused for every piece its slot carries.
struct Piece {
  PageAlignedBytes record_bytes;               // VELM side: input or output
  PageAlignedBytes text_bytes;                 // QUON side: input or output
  VelmRecord* records = nullptr;               // in record_bytes
  char* text = nullptr;                        // in text_bytes
  std::size_t text_room = 0;                   // lines fill a piece this far...
  std::size_t text_capacity = 0;               // ...but its first may take all of this
  std::unique_ptr<std::size_t[]> text_ends;    // where each unit's text ends
  std::unique_ptr<std::size_t[]> record_ends;  // where each record ends in record_bytes
  std::size_t units = 0;                       // units read into the piece
  std::size_t converted = 0;                   // units converted, from the first
  ResultCode refused = RESULT_OK;              // why unit `converted` was not, if so
  ResultCode read_result = RESULT_OK;          // after the units: 0, RESULT_DONE or a read failure
  std::size_t unconverted_tail = 0;            // with RESULT_DONE: the bytes after the last unit
  std::size_t bytes_read = 0;                  // VELM input: the bytes the piece's read gave
  int read_failure = 0;                        // VELM input: why its read failed, if it did
  Losses losses;                               // of the units converted, from the first
};

// What each converting thread has of its own: the fields and the line of the
// record it converts toward QUON.
struct ConverterScratch {
  QuonFields fields{};
  LineBuffer line{};
};

struct Pipeline;

// How a direction fills its pieces and converts them; the ring and the writer
// are the same for both.
struct PieceWork {
  // Fills piece number `number` of the input, setting its read_result.
  void (*fill)(Pipeline& pipeline, Piece& piece, std::uint64_t number);
  void (*convert)(Pipeline& pipeline, Piece& piece, ConverterScratch& scratch);
  // Each converting thread fills the piece it converts; else one filling
  // thread fills them all in order.
  bool filled_in_place;
};

static_assert(pipeline_piece_count(kMaxConversionThreads) <= kMaxRingSlots);

struct Pipeline {
  explicit Pipeline(RunState& run) : state(run) {}

  RunState& state;
  const PieceWork* work = nullptr;
  PieceRing ring;
  std::size_t piece_records = 1;
  std::unique_ptr<Piece[]> pieces;
  std::size_t piece_count = 0;

  // A QUON line read but left for the next piece, in the input stream's buffer.
  bool line_pending = false;

  // The line a converting thread refused, where its piece holds it.
  const char* refused_text = nullptr;
  std::size_t refused_length = 0;

  // Where the VELM input's first piece starts in the file; piece k follows
  // k whole pieces later.
  std::int64_t velm_start = 0;

  // Toward QUON: whether the output stores each LF as CR LF, and the fields
  // and line of the writing thread, for the records a piece had no room for.
  bool store_crlf = false;
  QuonFields writer_fields{};
  LineBuffer writer_line{};

  Piece& slot(std::uint64_t number) { return pieces[number % piece_count]; }
};

// The units the input's size promises, at least one. An input of no size (a
// pipe) may still bring any number: as many as the largest pieces hold.
std::uint64_t units_to_expect(const RunState& state) {
  if (state.progress_total <= 0) return std::uint64_t{kMaxConversionThreads} * state.chunk_records;
  const auto size = static_cast<std::uint64_t>(state.progress_total);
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
  const std::size_t room = to_quon ? written_text_bytes(records) : read_text_room(records);
  const std::size_t capacity = to_quon ? room : read_text_capacity(records);
  pipeline.pieces.reset(new (std::nothrow) Piece[pipeline.piece_count]);
  if (!pipeline.pieces) return false;
  for (std::size_t k = 0; k < pipeline.piece_count; ++k) {
    Piece& piece = pipeline.pieces[k];
    piece.text_ends.reset(new (std::nothrow) std::size_t[records]);
    piece.record_ends.reset(new (std::nothrow) std::size_t[records]);
    if (!allocate_page_aligned(piece.record_bytes, record_buffer_bytes(records),
                               records_in_huge_pages(records)) ||
        !allocate_page_aligned(piece.text_bytes, capacity) || !piece.text_ends ||
        !piece.record_ends) {
      return false;
    }
    piece.records = reinterpret_cast<VelmRecord*>(piece.record_bytes.data);
    piece.text = reinterpret_cast<char*>(piece.text_bytes.data);
    piece.text_room = room;
    piece.text_capacity = capacity;
    for (std::size_t r = 0; r < records; ++r) piece.record_ends[r] = (r + 1) * kVelmRecordSize;
  }
  return true;
}

// Whole records, as many as the piece holds, read from where a read of the
// input piece after piece would find them: a short count is the end of the
// file or a failed read, as stream_read has it. A piece shorter than a record
// at the end of the file is not one, as in read_velm_record.
void read_velm_piece(Pipeline& pipeline, Piece& piece, std::uint64_t number) {
  const std::size_t size = pipeline.piece_records * kVelmRecordSize;
  const std::int64_t position =
      pipeline.velm_start + static_cast<std::int64_t>(number * static_cast<std::uint64_t>(size));
  int failure = 0;
  const std::size_t got =
      stream_read_at(pipeline.state.velm_stream, position, piece.records, size, failure);
  piece.bytes_read = got;
  piece.read_failure = failure;
  piece.units = got / kVelmRecordSize;
  piece.unconverted_tail = got % kVelmRecordSize;
  if (failure != 0) {
    piece.read_result = RESULT_VELM_READ_ERROR;
  } else if (got < size) {
    piece.read_result = RESULT_DONE;
  } else {
    piece.read_result = RESULT_OK;
  }
}

// Whole lines, read by read_quon_line, until the piece is full; a line that
// would not fit waits for the next piece unless it is the piece's first.
void read_quon_piece(Pipeline& pipeline, Piece& piece, std::uint64_t) {
  RunState& state = pipeline.state;
  std::size_t used = 0;
  piece.units = 0;
  piece.read_result = RESULT_OK;
  while (piece.units < pipeline.piece_records) {
    if (!pipeline.line_pending) {
      const ResultCode result = read_quon_line(state);
      if (result != RESULT_OK) {
        piece.read_result = result;
        // Noted by the read; the writer tells the run once it gets this far.
        piece.unconverted_tail = state.unconverted_tail;
        return;
      }
    }
    const std::size_t length = state.in_line_length;
    if (piece.units > 0 && used + length > piece.text_room) {
      pipeline.line_pending = true;
      return;
    }
    // The read refuses a line longer than kQuonLineLimit, and every piece
    // holds one that long.
    static_assert(read_text_capacity(1) >= kQuonLineLimit);
    pipeline.line_pending = false;
    std::memcpy(piece.text + used, state.in_line, length);
    used += length;
    piece.text_ends[piece.units++] = used;
  }
}

// Each line goes into the piece as the output file stores it (in a text
// file each LF as CR LF), so that the writing thread hands it on untouched.
// Should the lines outgrow the piece's room (only lines full of LF bytes
// can), the records from the first that might not fit are left to the
// writing thread, which converts and writes them one by one.
void convert_to_quon(Pipeline& pipeline, Piece& piece, ConverterScratch& scratch) {
  piece.refused = RESULT_OK;
  piece.converted =
      convert_records_to_lines(conversion_options(pipeline.state), piece.records, piece.units,
                               pipeline.store_crlf, piece.text, piece.text_room,
                               piece.text_ends.get(), scratch.fields, scratch.line, piece.losses);
}

void convert_to_velm(Pipeline& pipeline, Piece& piece, ConverterScratch&) {
  piece.converted = convert_lines_to_records(conversion_options(pipeline.state), piece.text,
                                             piece.text_ends.get(), piece.units, piece.records,
                                             piece.losses, piece.refused);
}

// Indexed by Direction. VELM records lie at places known in advance: each
// converting thread reads the piece it takes itself, so the reads go on side
// by side and the records are at hand in this processor's cache when
// converted. QUON pieces start where the lines before them end, known only
// once those are read: one thread reads them all, in order.
constexpr PieceWork kPieceWork[2] = {
    {read_velm_piece, convert_to_quon, true},
    {read_quon_piece, convert_to_velm, false},
};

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
  ConverterScratch scratch;
  for (;;) {
    std::uint64_t number = 0;
    if (!(work.filled_in_place ? ring_claim(pipeline.ring, number)
                               : ring_take(pipeline.ring, number))) {
      return;
    }
    Piece& piece = pipeline.slot(number);
    if (work.filled_in_place) work.fill(pipeline, piece, number);
    work.convert(pipeline, piece, scratch);
    // Once handed on, the piece is the writer's.
    const bool last = piece.read_result != RESULT_OK;
    ring_converted(pipeline.ring, number);
    if (work.filled_in_place && last) ring_end(pipeline.ring);
  }
}

// Counts the losses of the first taken units of a piece, the first of them
// the run's unit first. When the output took fewer units than were converted
// (it failed), they are counted again from the piece's input, still at hand.
void count_written_losses(Pipeline& pipeline, const Piece& piece, std::size_t taken,
                          std::uint64_t first) {
  RunState& state = pipeline.state;
  if (taken == piece.converted) {
    add_losses(state.losses, piece.losses, first);
    return;
  }
  UnitLosses losses;
  VelmRecord record;
  std::size_t start = 0;
  for (std::size_t k = 0; k < taken; ++k) {
    if (state.direction == VELM_TO_QUON) {
      velm_to_quon_fields(piece.records[k], state.mark_mode, state.aux.comment_table,
                          pipeline.writer_fields, pipeline.writer_line, losses);
    } else {
      quon_fields_to_velm(piece.text + start, piece.text_ends[k] - start, state.mark_mode,
                          state.aux.comment_table, record, losses);
      start = piece.text_ends[k];
    }
    if (losses.kinds != 0) add_unit_losses(state.losses, losses, first + k);
  }
}

// Writes a converted piece as the loop of one thread writes it record by
// record, and accounts for each record the stream took. Returns 0 when the
// input goes on after it, else the run's result.
ResultCode write_piece(Pipeline& pipeline, const Piece& piece) {
  RunState& state = pipeline.state;
  const bool to_quon = state.direction == VELM_TO_QUON;
  const std::uint64_t first = state.record_count;
  const std::size_t taken =
      to_quon ? stream_write_stored_units(state.quon_stream, piece.text, piece.text_ends.get(),
                                          piece.converted)
              : stream_write_stored_units(state.velm_stream, piece.records, piece.record_ends.get(),
                                          piece.converted);
  account_records(state, to_quon ? nullptr : piece.text_ends.get(),
                  static_cast<std::int64_t>(kVelmRecordSize), taken);
  count_written_losses(pipeline, piece, taken, first);
  if (taken < piece.converted) return to_quon ? RESULT_QUON_WRITE_ERROR : RESULT_VELM_WRITE_ERROR;
  if (to_quon) {
    // The records the piece had no room for, converted here in turn.
    for (std::size_t k = piece.converted; k < piece.units; ++k) {
      velm_to_quon_fields(piece.records[k], state.mark_mode, state.aux.comment_table,
                          pipeline.writer_fields, pipeline.writer_line, state.unit_losses);
      const ResultCode result = store_unit(
          state, state.quon_stream, pipeline.writer_line.bytes, pipeline.writer_line.length,
          static_cast<std::int64_t>(kVelmRecordSize), RESULT_QUON_WRITE_ERROR);
      if (result != RESULT_OK) return result;
    }
  } else if (piece.converted < piece.units) {
    // Kept for the report once reading has stopped. A line the read refused
    // as too long is left as the read noted it.
    const std::size_t start_of_refused =
        piece.converted == 0 ? 0 : piece.text_ends[piece.converted - 1];
    pipeline.refused_text = piece.text + start_of_refused;
    pipeline.refused_length = piece.text_ends[piece.converted] - start_of_refused;
    return piece.refused;
  }
  if (piece.read_result == RESULT_DONE) state.unconverted_tail = piece.unconverted_tail;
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

ResultCode run_pipelined(RunState& state) {
  // A file of one piece has nothing to share out.
  const std::uint64_t pieces = pieces_to_expect(state);
  if (pieces <= 1) return convert_on_one_thread(state);
  Pipeline pipeline(state);
  pipeline.work = &kPieceWork[state.direction];
  const bool reading_in_place = pipeline.work->filled_in_place;
  if (reading_in_place) {
    pipeline.velm_start = stream_position(state.velm_stream);
    if (pipeline.velm_start < 0 || stream_eof(state.velm_stream) ||
        stream_error(state.velm_stream)) {
      return convert_on_one_thread(state);
    }
  }
  // The filling thread puts together lines that span buffer refills, and the
  // report finds a refused line, in the input stream's line room.
  if (!reading_in_place && !stream_reserve_line(state.quon_stream, kQuonLineLimit)) {
    return RESULT_QUON_READ_ERROR;
  }
  pipeline.store_crlf = stream_stores_crlf(state.quon_stream);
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
    pipeline.pieces.reset();
    return convert_on_one_thread(state);
  }

  ResultCode result = RESULT_OK;
  std::int64_t velm_read = 0;  // the bytes of the pieces written, as read
  bool velm_at_end = false;
  int velm_failure = 0;
  for (std::uint64_t number = 0;; ++number) {
    ring_wait_converted(pipeline.ring);
    const Piece& piece = pipeline.slot(number);
    result = write_piece(pipeline, piece);
    if (reading_in_place) {
      velm_read += static_cast<std::int64_t>(piece.bytes_read);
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
  // What the filling thread noted ahead of the writer counts only as far as
  // the writer got: the line it refused, not a line too long read beyond it;
  // the tail when it reached the end. The refused line outlives the pieces in
  // the input stream's line room, which takes any line the read gave.
  if (result == RESULT_QUON_DATA_ERROR && pipeline.refused_text != nullptr) {
    const char* held =
        stream_hold_line(state.quon_stream, pipeline.refused_text, pipeline.refused_length);
    state.in_line = held != nullptr ? held : "";
    state.in_line_length = held != nullptr ? pipeline.refused_length : 0;
  }
  if (result != RESULT_DONE) state.unconverted_tail = 0;
  return result;
}

}  // namespace ruzuda

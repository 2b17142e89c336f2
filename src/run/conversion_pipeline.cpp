#include "run/conversion_pipeline.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "convert/engine.h"
#include "convert/field_map.h"
#include "platform/file_stream.h"
#include "platform/memory.h"
#include "platform/threads.h"
#include "run/conversion_loops.h"

namespace ruzuda {
namespace {

// The kernel copies to and from a page-aligned buffer several times faster
// than to one that starts a few bytes into a page.
constexpr std::size_t kPageSize = 4096;

// Bytes starting at a page boundary, or at a huge page boundary and in huge
// pages where the system offers them. Left unwritten when allocated, so that
// room a short input never needs is never touched.
struct PageBytes {
  std::unique_ptr<unsigned char[]> storage;
  unsigned char* data = nullptr;

  // False when there is not that much memory. In huge pages, size is a
  // multiple of kHugePageSize.
  bool allocate(std::size_t size, bool huge_pages) {
    const std::size_t alignment = huge_pages ? kHugePageSize : kPageSize;
    storage.reset(new (std::nothrow) unsigned char[size + alignment]);
    if (!storage) return false;
    const auto address = reinterpret_cast<std::uintptr_t>(storage.get());
    data = storage.get() + (alignment - address % alignment) % alignment;
    if (huge_pages) advise_huge_pages(data, size);
    return true;
  }
};

// One piece of the input and what it became. Its buffers are allocated once,
// before the first read, and reused for every piece the slot carries.
struct Chunk {
  PageBytes record_bytes;                      // VELM side: input or output
  PageBytes text_bytes;                        // QUON side: input or output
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
  bool done = false;                           // converted, ready to be written
  Losses losses;                               // of the units converted, from the first
};

struct Pipeline {
  explicit Pipeline(RunState& run) : state(run) {}

  RunState& state;
  std::size_t chunk_records = 1;
  std::unique_ptr<Chunk[]> chunks;
  std::size_t chunk_count = 0;

  std::mutex lock;
  // The first two are waited on looking again (wait_looking_again) and
  // notified only once reading ends or the pipeline stops; the third is
  // notified for every piece converted.
  std::condition_variable chunk_freed;      // a slot may be filled again
  std::condition_variable chunk_filled;     // a converting thread may take a piece of lines
  std::condition_variable chunk_converted;  // the writer may write the next
  std::uint64_t filled = 0;                 // pieces read
  std::uint64_t taken = 0;                  // pieces taken for converting
  std::uint64_t written = 0;                // pieces written and given back
  bool reading_ended = false;
  bool stopping = false;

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

  Chunk& slot(std::uint64_t sequence) { return chunks[sequence % chunk_count]; }
};

// The records the input's size promises, at least one: pieces are no larger
// than the input needs, so a short input takes little memory. An input of no
// size (a pipe) may still bring any number.
std::size_t records_to_expect(const RunState& state) {
  if (state.progress_total <= 0) return state.chunk_records;
  const auto size = static_cast<std::uint64_t>(state.progress_total);
  const std::uint64_t per_record =
      state.direction == VELM_TO_QUON ? kVelmRecordSize : kQuonChunkBytesPerRecord;
  return static_cast<std::size_t>(
      std::clamp<std::uint64_t>(size / per_record + 1, 1, state.chunk_records));
}

// False when there is not memory enough; then nothing has been read yet, and
// the loop of one thread can still do the work.
bool allocate_chunks(Pipeline& pipeline) {
  const std::size_t records = pipeline.chunk_records;
  const bool to_quon = pipeline.state.direction == VELM_TO_QUON;
  const std::size_t room = to_quon ? written_text_bytes(records) : read_text_room(records);
  const std::size_t capacity = to_quon ? room : read_text_capacity(records);
  pipeline.chunks.reset(new (std::nothrow) Chunk[pipeline.chunk_count]);
  if (!pipeline.chunks) return false;
  for (std::size_t k = 0; k < pipeline.chunk_count; ++k) {
    Chunk& chunk = pipeline.chunks[k];
    chunk.text_ends.reset(new (std::nothrow) std::size_t[records]);
    chunk.record_ends.reset(new (std::nothrow) std::size_t[records]);
    if (!chunk.record_bytes.allocate(record_buffer_bytes(records),
                                     records_in_huge_pages(records)) ||
        !chunk.text_bytes.allocate(capacity, false) || !chunk.text_ends || !chunk.record_ends) {
      return false;
    }
    chunk.records = reinterpret_cast<VelmRecord*>(chunk.record_bytes.data);
    chunk.text = reinterpret_cast<char*>(chunk.text_bytes.data);
    chunk.text_room = room;
    chunk.text_capacity = capacity;
    for (std::size_t r = 0; r < records; ++r) chunk.record_ends[r] = (r + 1) * kVelmRecordSize;
  }
  return true;
}

// Whole records, as many as the piece holds, read from where a read of the
// input piece after piece would find them: a short count is the end of the
// file or a failed read, as stream_read has it. A piece shorter than a record
// at the end of the file is not one, as in read_velm_record.
void read_velm_chunk(Pipeline& pipeline, Chunk& chunk, std::uint64_t sequence) {
  const std::size_t size = pipeline.chunk_records * kVelmRecordSize;
  const std::int64_t position =
      pipeline.velm_start + static_cast<std::int64_t>(sequence * static_cast<std::uint64_t>(size));
  int failure = 0;
  const std::size_t got =
      stream_read_at(pipeline.state.velm_stream, position, chunk.records, size, failure);
  chunk.bytes_read = got;
  chunk.read_failure = failure;
  chunk.units = got / kVelmRecordSize;
  chunk.unconverted_tail = got % kVelmRecordSize;
  if (failure != 0) {
    chunk.read_result = RESULT_VELM_READ_ERROR;
  } else if (got < size) {
    chunk.read_result = RESULT_DONE;
  } else {
    chunk.read_result = RESULT_OK;
  }
}

// Whole lines, read by read_quon_line, until the piece is full; a line that
// would not fit waits for the next piece unless it is the piece's first.
void read_quon_chunk(Pipeline& pipeline, Chunk& chunk) {
  RunState& state = pipeline.state;
  std::size_t used = 0;
  chunk.units = 0;
  chunk.read_result = RESULT_OK;
  while (chunk.units < pipeline.chunk_records) {
    if (!pipeline.line_pending) {
      const ResultCode result = read_quon_line(state);
      if (result != RESULT_OK) {
        chunk.read_result = result;
        // Noted by the read; the writer tells the run once it gets this far.
        chunk.unconverted_tail = state.unconverted_tail;
        return;
      }
    }
    const std::size_t length = state.in_line_length;
    if (chunk.units > 0 && used + length > chunk.text_room) {
      pipeline.line_pending = true;
      return;
    }
    // The read refuses a line longer than kQuonLineLimit, and every piece
    // holds one that long.
    static_assert(read_text_capacity(1) >= kQuonLineLimit);
    pipeline.line_pending = false;
    std::memcpy(chunk.text + used, state.in_line, length);
    used += length;
    chunk.text_ends[chunk.units++] = used;
  }
}

// Each line goes into the piece as the output file stores it (in a text
// file each LF as CR LF), so that the writing thread hands it on untouched.
// Should the lines outgrow the piece's room (only lines full of LF bytes
// can), the records from the first that might not fit are left to the
// writing thread, which converts and writes them one by one.
void convert_to_quon(const RunState& state, bool store_crlf, Chunk& chunk, QuonFields& fields,
                     LineBuffer& line) {
  chunk.refused = RESULT_OK;
  chunk.converted = convert_records_to_lines(conversion_options(state), chunk.records, chunk.units,
                                             store_crlf, chunk.text, chunk.text_room,
                                             chunk.text_ends.get(), fields, line, chunk.losses);
}

void convert_to_velm(const RunState& state, Chunk& chunk) {
  chunk.converted =
      convert_lines_to_records(conversion_options(state), chunk.text, chunk.text_ends.get(),
                               chunk.units, chunk.records, chunk.losses, chunk.refused);
}

// Waking a thread that sleeps can cost the thread that wakes it dearly: a
// third of a millisecond a call, several at times, on a virtual machine whose
// idle processors are halted, which is more than writing a piece takes. The
// thread that writes sets the pace of the run, and the reading thread of
// lines nearly so, so neither wakes anyone for each piece: a thread that
// waits for them looks again after kFirstLookAgain, then after twice as long
// each time up to kLongestLookAgain, so that a long wait (an output that is a
// FIFO nobody reads yet) costs next to nothing. Only the writing thread, when
// it must wait for a piece, is woken by the thread that finished it, and
// everyone when the pipeline stops.
constexpr std::chrono::microseconds kFirstLookAgain{100};
constexpr std::chrono::microseconds kLongestLookAgain{1600};

template <typename Ready>
void wait_looking_again(std::unique_lock<std::mutex>& hold, std::condition_variable& condition,
                        Ready ready) {
  std::chrono::microseconds interval = kFirstLookAgain;
  while (!condition.wait_for(hold, interval, ready)) {
    interval = std::min(2 * interval, kLongestLookAgain);
  }
}

// Reading QUON lines, pieces start where the lines before them end, known
// only once those are read: one thread reads them all, in order.
void reader_thread(void* argument) {
  Pipeline& pipeline = *static_cast<Pipeline*>(argument);
  for (;;) {
    std::uint64_t sequence = 0;
    {
      std::unique_lock<std::mutex> hold(pipeline.lock);
      wait_looking_again(hold, pipeline.chunk_freed, [&] {
        return pipeline.stopping || pipeline.filled - pipeline.written < pipeline.chunk_count;
      });
      if (pipeline.stopping) return;
      sequence = pipeline.filled;
    }
    Chunk& chunk = pipeline.slot(sequence);
    read_quon_chunk(pipeline, chunk);
    const bool last = chunk.read_result != RESULT_OK;
    {
      std::lock_guard<std::mutex> hold(pipeline.lock);
      ++pipeline.filled;
      pipeline.reading_ended = last;
    }
    if (last) {
      // The converting threads still waiting learn that nothing more comes.
      pipeline.chunk_filled.notify_all();
      return;
    }
  }
}

// Converts the pieces of lines the reading thread filled.
void converter_thread(void* argument) {
  Pipeline& pipeline = *static_cast<Pipeline*>(argument);
  for (;;) {
    std::uint64_t sequence = 0;
    {
      std::unique_lock<std::mutex> hold(pipeline.lock);
      wait_looking_again(hold, pipeline.chunk_filled, [&] {
        return pipeline.stopping || pipeline.taken < pipeline.filled || pipeline.reading_ended;
      });
      if (pipeline.stopping || pipeline.taken == pipeline.filled) return;
      sequence = pipeline.taken++;
    }
    Chunk& chunk = pipeline.slot(sequence);
    convert_to_velm(pipeline.state, chunk);
    {
      std::lock_guard<std::mutex> hold(pipeline.lock);
      chunk.done = true;
    }
    pipeline.chunk_converted.notify_one();
  }
}

// VELM records lie at places known in advance: each thread reads the piece it
// takes itself, so the reads go on side by side and the records are at hand
// in this processor's cache when converted. Pieces are taken in order; after
// a short one nothing more is taken, and what was taken beyond it is never
// written, whatever the file holds there by then.
void reading_converter_thread(void* argument) {
  Pipeline& pipeline = *static_cast<Pipeline*>(argument);
  // Each thread's own fields and line; the comment table and the mark mode
  // are only read while the pipeline runs.
  QuonFields fields{};
  LineBuffer line{};
  for (;;) {
    std::uint64_t sequence = 0;
    {
      std::unique_lock<std::mutex> hold(pipeline.lock);
      wait_looking_again(hold, pipeline.chunk_freed, [&] {
        return pipeline.stopping || pipeline.reading_ended ||
               pipeline.taken - pipeline.written < pipeline.chunk_count;
      });
      if (pipeline.stopping || pipeline.reading_ended) return;
      sequence = pipeline.taken++;
    }
    Chunk& chunk = pipeline.slot(sequence);
    read_velm_chunk(pipeline, chunk, sequence);
    convert_to_quon(pipeline.state, pipeline.store_crlf, chunk, fields, line);
    const bool last = chunk.read_result != RESULT_OK;
    {
      std::lock_guard<std::mutex> hold(pipeline.lock);
      chunk.done = true;
      if (last) pipeline.reading_ended = true;
    }
    pipeline.chunk_converted.notify_one();
    // The threads waiting for a free slot learn that nothing more is taken.
    if (last) pipeline.chunk_freed.notify_all();
  }
}

// Counts the losses of the first taken units of a piece, the first of them
// the run's unit first. When the output took fewer units than were converted
// (it failed), they are counted again from the piece's input, still at hand.
void count_written_losses(Pipeline& pipeline, const Chunk& chunk, std::size_t taken,
                          std::uint64_t first) {
  RunState& state = pipeline.state;
  if (taken == chunk.converted) {
    add_losses(state.losses, chunk.losses, first);
    return;
  }
  UnitLosses losses;
  VelmRecord record;
  std::size_t start = 0;
  for (std::size_t k = 0; k < taken; ++k) {
    if (state.direction == VELM_TO_QUON) {
      velm_to_quon_fields(chunk.records[k], state.mark_mode, state.aux.comment_table,
                          pipeline.writer_fields, pipeline.writer_line, losses);
    } else {
      quon_fields_to_velm(chunk.text + start, chunk.text_ends[k] - start, state.mark_mode,
                          state.aux.comment_table, record, losses);
      start = chunk.text_ends[k];
    }
    if (losses.kinds != 0) add_unit_losses(state.losses, losses, first + k);
  }
}

// Writes a converted piece as the loop of one thread writes it record by
// record, and accounts for each record the stream took. Returns 0 when the
// input goes on after it, else the run's result.
ResultCode write_chunk(Pipeline& pipeline, const Chunk& chunk) {
  RunState& state = pipeline.state;
  const bool to_quon = state.direction == VELM_TO_QUON;
  const std::uint64_t first = state.record_count;
  const std::size_t taken =
      to_quon ? stream_write_stored_units(state.quon_stream, chunk.text, chunk.text_ends.get(),
                                          chunk.converted)
              : stream_write_stored_units(state.velm_stream, chunk.records, chunk.record_ends.get(),
                                          chunk.converted);
  account_records(state, to_quon ? nullptr : chunk.text_ends.get(),
                  static_cast<std::int64_t>(kVelmRecordSize), taken);
  count_written_losses(pipeline, chunk, taken, first);
  if (taken < chunk.converted) return to_quon ? RESULT_QUON_WRITE_ERROR : RESULT_VELM_WRITE_ERROR;
  if (to_quon) {
    // The records the piece had no room for, converted here in turn.
    for (std::size_t k = chunk.converted; k < chunk.units; ++k) {
      velm_to_quon_fields(chunk.records[k], state.mark_mode, state.aux.comment_table,
                          pipeline.writer_fields, pipeline.writer_line, state.unit_losses);
      const ResultCode result = store_unit(
          state, state.quon_stream, pipeline.writer_line.bytes, pipeline.writer_line.length,
          static_cast<std::int64_t>(kVelmRecordSize), RESULT_QUON_WRITE_ERROR);
      if (result != RESULT_OK) return result;
    }
  } else if (chunk.converted < chunk.units) {
    // Kept for the report once reading has stopped. A line the read refused
    // as too long is left as the read noted it.
    const std::size_t start_of_refused =
        chunk.converted == 0 ? 0 : chunk.text_ends[chunk.converted - 1];
    pipeline.refused_text = chunk.text + start_of_refused;
    pipeline.refused_length = chunk.text_ends[chunk.converted] - start_of_refused;
    return chunk.refused;
  }
  if (chunk.read_result == RESULT_DONE) state.unconverted_tail = chunk.unconverted_tail;
  return chunk.read_result;
}

void stop(Pipeline& pipeline) {
  {
    std::lock_guard<std::mutex> hold(pipeline.lock);
    pipeline.stopping = true;
  }
  pipeline.chunk_freed.notify_all();
  pipeline.chunk_filled.notify_all();
}

}  // namespace

ResultCode run_pipelined(RunState& state) {
  Pipeline pipeline(state);
  const bool reading_in_place = state.direction == VELM_TO_QUON;
  if (reading_in_place) {
    pipeline.velm_start = stream_position(state.velm_stream);
    if (pipeline.velm_start < 0 || stream_eof(state.velm_stream) ||
        stream_error(state.velm_stream)) {
      return convert_on_one_thread(state);
    }
  }
  // The reading thread puts together lines that span buffer refills, and the
  // report finds a refused line, in the input stream's line room.
  if (!reading_in_place && !stream_reserve_line(state.quon_stream, kQuonLineLimit)) {
    return RESULT_QUON_READ_ERROR;
  }
  pipeline.store_crlf = stream_stores_crlf(state.quon_stream);
  const int threads = std::clamp(state.conversion_threads, 1, kMaxConversionThreads);
  pipeline.chunk_records = records_to_expect(state);
  pipeline.chunk_count = pipeline_chunk_count(threads);
  // Without the memory for the pieces, or the threads, nothing is read yet:
  // the loop of one thread does it all, in the memory the pieces gave back.
  if (!allocate_chunks(pipeline)) {
    pipeline.chunks.reset();
    return convert_on_one_thread(state);
  }

  Thread converters[kMaxConversionThreads];
  int started = 0;
  for (int k = 0; k < threads; ++k) {
    if (thread_start(converters[k], reading_in_place ? reading_converter_thread : converter_thread,
                     &pipeline)) {
      ++started;
    }
  }
  Thread reader;
  if (started == 0 || (!reading_in_place && !thread_start(reader, reader_thread, &pipeline))) {
    stop(pipeline);
    for (Thread& converter : converters) thread_join(converter);
    pipeline.chunks.reset();
    return convert_on_one_thread(state);
  }

  ResultCode result = RESULT_OK;
  std::int64_t velm_read = 0;  // the bytes of the pieces written, as read
  bool velm_at_end = false;
  int velm_failure = 0;
  for (;;) {
    Chunk& chunk = pipeline.slot(pipeline.written);
    {
      std::unique_lock<std::mutex> hold(pipeline.lock);
      pipeline.chunk_converted.wait(hold, [&] { return chunk.done; });
    }
    result = write_chunk(pipeline, chunk);
    if (reading_in_place) {
      velm_read += static_cast<std::int64_t>(chunk.bytes_read);
      velm_at_end = chunk.read_result == RESULT_DONE;
      velm_failure = chunk.read_failure;
    }
    // The piece the run ends at is not given back: the reading thread would
    // fill it again while a line refused in it is still to be reported.
    if (result != RESULT_OK) break;
    {
      std::lock_guard<std::mutex> hold(pipeline.lock);
      chunk.done = false;
      ++pipeline.written;
    }
  }
  stop(pipeline);
  thread_join(reader);
  for (Thread& converter : converters) thread_join(converter);
  // The input stream as reading it piece after piece up to the last piece
  // written would have left it.
  if (reading_in_place) {
    stream_resume_at(state.velm_stream, pipeline.velm_start + velm_read, velm_at_end, velm_failure);
  }
  // What the reading thread noted ahead of the writer counts only as far as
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

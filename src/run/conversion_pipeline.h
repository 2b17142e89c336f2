#pragma once

#include <cstddef>

#include "formats/quon_line.h"
#include "formats/velm_record.h"
#include "platform/memory.h"
#include "run/run_state.h"
#include "text/result_code.h"

namespace ruzuda {

// No more threads than this convert: beyond it they would only wait for the
// one thread that writes.
inline constexpr int kMaxConversionThreads = 8;

// The QUON text one piece is filled with per record, reading lines; a line
// that would not fit waits for the next piece. A piece's first line may be as
// long as a QUON line may be at all (kQuonLineLimit).
inline constexpr std::size_t kQuonPieceBytesPerRecord = 384;

// Pieces of work in flight: one per converting thread, one being read (by the
// reading thread of lines) and one being written.
constexpr std::size_t pipeline_piece_count(int threads) {
  return static_cast<std::size_t>(threads) + 2;
}

// The text of one piece of piece_records records. Toward QUON it holds the
// lines written, the writer's longest for each record. Reading lines, they fill
// the piece as far as its room, and its capacity takes a first line as long as
// a QUON line may be at all.
constexpr std::size_t written_text_bytes(std::size_t piece_records) {
  return piece_records * kQuonLineBufferSize;
}
constexpr std::size_t read_text_room(std::size_t piece_records) {
  return piece_records * kQuonPieceBytesPerRecord;
}
constexpr std::size_t read_text_capacity(std::size_t piece_records) {
  return read_text_room(piece_records) > kQuonLineLimit ? read_text_room(piece_records)
                                                        : kQuonLineLimit;
}

// The records of a piece, through which every byte of the VELM file passes in
// either direction, lie in whole huge pages when they take half a huge page or
// more: the kernel copies into and out of such memory faster. The memory they
// then take:
constexpr bool records_in_huge_pages(std::size_t piece_records) {
  return piece_records * kVelmRecordSize >= kHugePageSize / 2;
}
constexpr std::size_t record_buffer_bytes(std::size_t piece_records) {
  const std::size_t size = piece_records * kVelmRecordSize;
  if (!records_in_huge_pages(piece_records)) return size;
  return (size + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
}

// The memory all pieces take at most, whatever the size of the input: each
// holds its records, where each unit ends, and its text.
constexpr std::size_t pipeline_memory_bound(std::size_t piece_records, int threads) {
  const std::size_t written = written_text_bytes(piece_records);
  const std::size_t read = read_text_capacity(piece_records);
  const std::size_t text = written > read ? written : read;
  const std::size_t per_piece =
      record_buffer_bytes(piece_records) + text + piece_records * 2 * sizeof(std::size_t);
  return pipeline_piece_count(threads) * per_piece;
}

inline constexpr std::size_t kPipelineMemoryBound =
    pipeline_memory_bound(kDefaultChunkRecords, kMaxConversionThreads);
static_assert(kPipelineMemoryBound <= std::size_t{36} << 20);

// Converts the rest of the input with up to state.conversion_threads
// converting threads, no more than there are pieces to convert; an input of
// one piece is converted on the calling thread alone. The input is cut into
// pieces of whole records or lines: VELM
// records are read by the converting thread of each piece from the place the
// piece has in the file, QUON lines by one reading thread in order. The
// converting threads turn each piece into output, and the calling
// thread alone writes the output file and the console, piece after piece in
// input order and record by record, exactly as the loop of one thread does:
// the same bytes, the same progress lines, the same count and result.
// Returns what that loop would return; conversion_threads must exceed 1.
ResultCode run_pipelined(RunState& state);

}  // namespace ruzuda

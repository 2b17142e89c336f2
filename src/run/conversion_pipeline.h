#pragma once

#include <cstddef>

#include "convert/engine.h"
#include "platform/memory.h"
#include "run/conversion_pieces.h"
#include "run/run_state.h"
#include "text/result_code.h"

namespace ruzuda {

// No more threads than this convert: beyond it they would only wait for the
// one thread that writes.
inline constexpr int kMaxConversionThreads = 8;

// The QUON input one piece of lines is read in for each record, at first:
// later pieces read as much as the lines of the piece before took.
inline constexpr std::size_t kQuonPieceBytesPerRecord = 384;

// Pieces of work in flight: one per converting thread, one being read (by the
// reading thread of lines) and one being written.
constexpr std::size_t pipeline_piece_count(int threads) {
  return static_cast<std::size_t>(threads) + 2;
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

// The text of a piece: toward QUON the lines of its records, each as long as
// a line stored may be; toward VELM the lines read into it, which take the
// input's block size, more than a line may be, so that such a line is found.
constexpr std::size_t written_text_bytes(std::size_t piece_records) {
  return piece_records * kMaxStoredLineSize;
}

// The memory all pieces take at most, whatever the size of the input: each
// holds its records, its text and the log of its units.
constexpr std::size_t pipeline_memory_bound(std::size_t piece_records, int threads) {
  const std::size_t written = written_text_bytes(piece_records);
  const std::size_t text = written > kQuonBlockSize ? written : kQuonBlockSize;
  const std::size_t log = piece_records * (2 * sizeof(std::size_t) + 1);
  return pipeline_piece_count(threads) * (record_buffer_bytes(piece_records) + text + log);
}

inline constexpr std::size_t kPipelineMemoryBound =
    pipeline_memory_bound(kDefaultChunkRecords, kMaxConversionThreads);
static_assert(kPipelineMemoryBound <= std::size_t{40} << 20);

// Converts the rest of the input with up to state.conversion_threads
// converting threads, no more than there are pieces to convert. The input is
// cut into pieces of whole records or lines: VELM records are read by the
// converting thread of each piece from the place the piece has in the file,
// QUON lines by one reading thread in order. The converting threads turn
// each piece into output with a conversion state of its own, and the calling
// thread alone writes the output file and the console, merging piece after
// piece in input order, exactly as the loop of one thread does: the same
// bytes, the same progress lines, the same count and result. False, with
// nothing read, when the input has too few pieces to share out, or the
// memory or the threads for them cannot be had: the loop of one thread is
// then the one to convert it. Else result is what that loop would return.
bool run_pipelined(RunState& state, ResultCode& result);

}  // namespace ruzuda

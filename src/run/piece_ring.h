#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace ruzuda {

// The most slots a ring has.
inline constexpr std::size_t kMaxRingSlots = 16;

// The order in which pieces of work pass through a fixed number of slots,
// piece k through slot k % slot_count. A piece is claimed (its slot is free),
// filled, taken by a converting thread, converted, and written by the one
// writing thread, which gives its slot back. Pieces are claimed, taken and
// written in order; they may finish converting in any order.
//
// Each side that may run out waits on a condition of its own: for a free
// slot, for a filled piece, for the converted piece the writer is at. No wait
// is timed. A waking costs the thread that wakes dearly (on a busy or a virtual
// machine far more than a slot's work), so the writer, which sets the pace,
// wakes as little as it can: it wakes those waiting for room only once half the
// ring is free, while each converting thread that finishes a piece passes on
// the room there is, and wakes the writer only for the piece it waits for. The
// filling thread wakes a converting thread for each piece it fills while one
// waits. Each of them wakes one thread; a thread woken that leaves room or work
// behind wakes the next.
//
// The ring only counts; the pieces themselves live with its user, who may
// touch a slot's piece only between claiming (or taking) it and handing it on.
struct PieceRing {
  std::mutex lock;
  std::condition_variable room;       // a slot is free
  std::condition_variable work;       // a piece is filled
  std::condition_variable converted;  // the piece the writer is at is converted

  std::size_t slot_count = 0;
  std::uint64_t claimed = 0;  // pieces claimed for filling
  std::uint64_t filled = 0;   // pieces filled by a filling thread
  std::uint64_t taken = 0;    // pieces taken for converting
  std::uint64_t written = 0;  // pieces written, their slots free again
  bool slot_converted[kMaxRingSlots] = {};

  int waiting_for_room = 0;
  int waiting_for_work = 0;
  bool writer_waiting = false;
  bool ended = false;     // the last piece is filled: no more is claimed
  bool stopping = false;  // the writer stopped: every thread leaves
};

// A ring of slot_count slots, none used; slot_count is 1 to kMaxRingSlots.
void ring_start(PieceRing& ring, std::size_t slot_count);

// Waits for a free slot and claims the next piece for filling. False, with
// nothing claimed, once the last piece was filled or the ring stops.
bool ring_claim(PieceRing& ring, std::uint64_t& piece);

// The filling thread's piece, claimed before, is filled, pieces being filled
// in the order they were claimed; last when nothing comes after it.
void ring_filled(PieceRing& ring, bool last);

// Waits for a filled piece and takes it for converting. False once every
// filled piece has been taken and the last is filled, or the ring stops.
bool ring_take(PieceRing& ring, std::uint64_t& piece);

// Nothing comes after the piece just filled by a thread that claimed it to
// convert it: the threads waiting for room leave.
void ring_end(PieceRing& ring);

// A piece taken (or claimed) is converted.
void ring_converted(PieceRing& ring, std::uint64_t piece);

// The writer waits until the piece it is at is converted; that piece is
// ring.written, and it is converted when it returns.
void ring_wait_converted(PieceRing& ring);

// The writer has written the piece it was at and gives its slot back.
void ring_written(PieceRing& ring);

// The writer stops: every waiting thread leaves, and no piece is claimed or
// taken any more.
void ring_stop(PieceRing& ring);

}  // namespace ruzuda

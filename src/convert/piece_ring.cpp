/*
 * Passes numbered pieces through a ring of slots from filling to converting threads and on to a
 * writer, with one mutex guarding the counters and flags. Each piece goes through ring_claim,
 * ring_filled, ring_take, ring_converted and ring_written in turn, and its slot is its number
 * modulo slot_count. Pieces may finish converting in any order but are written in number order.
 * ring_start takes no lock, so it must run before threads share the ring.
 */
#include "convert/piece_ring.h"

#include <algorithm>

namespace ruzuda {
namespace {

// Enough free slots or filled pieces to be worth a waking.
std::size_t batch(const PieceRing& ring) {
  return (ring.slot_count + 1) / 2;
}

std::size_t free_slots(const PieceRing& ring) {
  // A slot stays in use from its claim until its piece is written, not merely converted.
  return ring.slot_count - static_cast<std::size_t>(ring.claimed - ring.written);
}

// Wakes count threads waiting on condition, after the lock is let go, so that
// a thread woken does not wait for it at once.
void wake(std::unique_lock<std::mutex>& hold, std::condition_variable& condition,
          std::size_t count) {
  hold.unlock();
  for (std::size_t k = 0; k < count; ++k) condition.notify_one();
}

}  // namespace

void ring_start(PieceRing& ring, std::size_t slot_count) {
  ring.slot_count = std::clamp<std::size_t>(slot_count, 1, kMaxRingSlots);
  ring.claimed = ring.filled = ring.taken = ring.written = 0;
  std::fill(ring.slot_converted, ring.slot_converted + kMaxRingSlots, false);
  ring.waiting_for_room = ring.waiting_for_work = 0;
  ring.writer_waiting = ring.ended = ring.stopping = false;
}

bool ring_claim(PieceRing& ring, std::uint64_t& piece) {
  std::unique_lock<std::mutex> hold(ring.lock);
  while (!ring.stopping && !ring.ended && free_slots(ring) == 0) {
    ++ring.waiting_for_room;
    ring.room.wait(hold);
    --ring.waiting_for_room;
  }
  if (ring.stopping || ring.ended) return false;
  piece = ring.claimed++;
  return true;
}

void ring_filled(PieceRing& ring, bool last) {
  std::unique_lock<std::mutex> hold(ring.lock);
  // Only a count is kept, so pieces must be filled in the order they were claimed.
  ++ring.filled;
  if (last) ring.ended = true;
  const auto waiting = static_cast<std::size_t>(ring.waiting_for_work);
  if (waiting == 0) return;
  if (last) {
    hold.unlock();
    ring.work.notify_all();
    return;
  }
  // Also when the next claim is to wait for room: the converting threads are
  // then what lets the writer go on.
  const auto ready = static_cast<std::size_t>(ring.filled - ring.taken);
  // With 8 slots, 3 ready pieces wake nobody while a slot is free; the fourth wakes up to 4
  // waiting threads.
  if (ready >= batch(ring) || free_slots(ring) == 0)
    wake(hold, ring.work, std::min(ready, waiting));
}

bool ring_take(PieceRing& ring, std::uint64_t& piece) {
  std::unique_lock<std::mutex> hold(ring.lock);
  while (!ring.stopping && !ring.ended && ring.taken == ring.filled) {
    ++ring.waiting_for_work;
    ring.work.wait(hold);
    --ring.waiting_for_work;
  }
  // After the end, pieces already filled are still handed out; a stop abandons them.
  if (ring.stopping || ring.taken == ring.filled) return false;
  piece = ring.taken++;
  return true;
}

void ring_end(PieceRing& ring) {
  {
    std::lock_guard<std::mutex> hold(ring.lock);
    ring.ended = true;
  }
  ring.room.notify_all();
}

void ring_converted(PieceRing& ring, std::uint64_t piece) {
  std::unique_lock<std::mutex> hold(ring.lock);
  ring.slot_converted[piece % ring.slot_count] = true;
  // The writer waits for the piece numbered written alone, so a later one finishing early only
  // sets its flag.
  if (ring.writer_waiting && piece == ring.written) wake(hold, ring.converted, 1);
}

void ring_wait_converted(PieceRing& ring) {
  std::unique_lock<std::mutex> hold(ring.lock);
  while (!ring.slot_converted[ring.written % ring.slot_count]) {
    ring.writer_waiting = true;
    ring.converted.wait(hold);
    ring.writer_waiting = false;
  }
}

void ring_written(PieceRing& ring) {
  std::unique_lock<std::mutex> hold(ring.lock);
  // Cleared before the slot counts as free, or the piece written + slot_count would look converted
  // at once.
  ring.slot_converted[ring.written % ring.slot_count] = false;
  ++ring.written;
  const auto waiting = static_cast<std::size_t>(ring.waiting_for_room);
  const std::size_t free = free_slots(ring);
  if (waiting > 0 && free >= batch(ring)) wake(hold, ring.room, std::min(free, waiting));
}

void ring_stop(PieceRing& ring) {
  {
    std::lock_guard<std::mutex> hold(ring.lock);
    ring.stopping = true;
  }
  ring.room.notify_all();
  ring.work.notify_all();
}

}  // namespace ruzuda

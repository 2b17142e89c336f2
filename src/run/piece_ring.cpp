#include "run/piece_ring.h"

#include <algorithm>

namespace ruzuda {
namespace {

// Enough free slots or filled pieces to be worth a waking.
std::size_t batch(const PieceRing& ring) {
  return (ring.slot_count + 1) / 2;
}

std::size_t free_slots(const PieceRing& ring) {
  return ring.slot_count - static_cast<std::size_t>(ring.claimed - ring.written);
}

// Wakes one thread waiting on condition, after the lock is let go, so that
// the thread woken does not wait for it at once.
void wake(std::unique_lock<std::mutex>& hold, std::condition_variable& condition) {
  hold.unlock();
  condition.notify_one();
}

// A thread woken for room or work that leaves more of it behind wakes the
// next one waiting, so that the thread that made it (the writer, the filling
// thread) pays for one waking a batch, not one a slot.
void pass_wake_on(std::unique_lock<std::mutex>& hold, std::condition_variable& condition,
                  int waiting, std::size_t left) {
  if (waiting > 0 && left > 0) wake(hold, condition);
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
  pass_wake_on(hold, ring.room, ring.waiting_for_room, free_slots(ring));
  return true;
}

void ring_filled(PieceRing& ring, bool last) {
  std::unique_lock<std::mutex> hold(ring.lock);
  ++ring.filled;
  if (last) ring.ended = true;
  if (ring.waiting_for_work == 0) return;
  if (last) {
    hold.unlock();
    ring.work.notify_all();
    return;
  }
  // The filling thread does not set the pace (the writer does), so a
  // converting thread waits for no batch of lines.
  wake(hold, ring.work);
}

bool ring_take(PieceRing& ring, std::uint64_t& piece) {
  std::unique_lock<std::mutex> hold(ring.lock);
  while (!ring.stopping && !ring.ended && ring.taken == ring.filled) {
    ++ring.waiting_for_work;
    ring.work.wait(hold);
    --ring.waiting_for_work;
  }
  if (ring.stopping || ring.taken == ring.filled) return false;
  piece = ring.taken++;
  pass_wake_on(hold, ring.work, ring.waiting_for_work,
               static_cast<std::size_t>(ring.filled - ring.taken));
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
  // A converting thread, which does not set the pace, also passes on the room
  // the writer made, so that the writer wakes threads for room only once half
  // the ring is free.
  const bool writer = ring.writer_waiting && piece == ring.written;
  const bool room = ring.waiting_for_room > 0 && free_slots(ring) > 0;
  hold.unlock();
  if (writer) ring.converted.notify_one();
  if (room) ring.room.notify_one();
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
  ring.slot_converted[ring.written % ring.slot_count] = false;
  ++ring.written;
  if (ring.waiting_for_room > 0 && free_slots(ring) >= batch(ring)) wake(hold, ring.room);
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

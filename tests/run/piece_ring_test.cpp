// The ring of pieces on its own, driven as the pipeline drives it: pieces are
// claimed, filled, taken, converted and written by real threads, with random
// short pauses that shake the order in which they meet. Every piece up to the
// last is converted exactly once and written once, in order, whatever the
// slots and threads; a writer that stops part way lets every thread leave.
// A wake that is lost leaves a thread waiting for ever: the test's timeout
// then fails it.
#include "run/piece_ring.h"

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace ruzuda {
namespace {

// What one slot carries, touched only by the thread that holds it.
struct Slot {
  std::uint64_t number = 0;  // the piece it carries
  bool filled = false;
  std::uint64_t converted = 0;  // the piece it was converted as
};

struct Drive {
  std::size_t slots = 1;
  int converters = 1;
  bool filled_in_place =
      false;  // converting threads claim and fill (records), or one thread fills (lines)
  std::uint64_t pieces = 1;               // the last piece is number pieces - 1
  std::uint64_t stop_after = UINT64_MAX;  // the writer stops after writing this many
};

void PrintTo(const Drive& d, std::ostream* out) {
  *out << d.slots << " slots, " << d.converters << " converting threads, "
       << (d.filled_in_place ? "filled in place" : "one filling thread") << ", " << d.pieces
       << " pieces" << (d.stop_after != UINT64_MAX ? ", stopped part way" : "");
}

// A pause of up to a few microseconds now and then.
void jitter(std::minstd_rand& random) {
  const unsigned draw = random() % 16;
  if (draw == 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 50));
  } else if (draw < 4) {
    std::this_thread::yield();
  }
}

struct Outcome {
  std::vector<std::uint64_t> written;  // the pieces in the order written
  std::vector<int> conversions;        // how often each piece number was converted
  bool every_slot_right = true;        // each slot held the piece it was taken as
};

Outcome drive_ring(const Drive& d) {
  PieceRing ring;
  ring_start(ring, d.slots);
  std::vector<Slot> slots(d.slots);
  // Pieces beyond the last may be claimed in place before the end is known.
  std::vector<std::atomic<int>> conversions(d.pieces + kMaxRingSlots + 8);
  std::atomic<bool> slot_wrong = false;
  const auto fill = [&](std::uint64_t number, std::minstd_rand& random) {
    jitter(random);
    Slot& slot = slots[number % d.slots];
    slot.number = number;
    slot.filled = true;
    return number + 1 >= d.pieces;  // the last piece, or one claimed beyond it
  };
  const auto convert = [&](std::uint64_t number, std::minstd_rand& random) {
    Slot& slot = slots[number % d.slots];
    if (!slot.filled || slot.number != number) slot_wrong = true;
    jitter(random);
    slot.converted = number;
    if (number < conversions.size()) ++conversions[number];
  };

  std::vector<std::thread> threads;
  for (int k = 0; k < d.converters; ++k) {
    threads.emplace_back([&, k] {
      std::minstd_rand random(static_cast<unsigned>(k + 1));
      for (;;) {
        std::uint64_t number = 0;
        if (!(d.filled_in_place ? ring_claim(ring, number) : ring_take(ring, number))) return;
        const bool last = d.filled_in_place ? fill(number, random) : number + 1 >= d.pieces;
        convert(number, random);
        ring_converted(ring, number);
        if (d.filled_in_place && last) ring_end(ring);
      }
    });
  }
  if (!d.filled_in_place) {
    threads.emplace_back([&] {
      std::minstd_rand random(99);
      std::uint64_t number = 0;
      while (ring_claim(ring, number)) {
        const bool last = fill(number, random);
        ring_filled(ring, last);
        if (last) return;
      }
    });
  }

  Outcome outcome;
  std::minstd_rand random(7);
  for (std::uint64_t number = 0;; ++number) {
    ring_wait_converted(ring);
    Slot& slot = slots[number % d.slots];
    if (slot.number != number || slot.converted != number) outcome.every_slot_right = false;
    outcome.written.push_back(slot.number);
    slot.filled = false;
    jitter(random);
    if (number + 1 == d.pieces || number + 1 == d.stop_after) break;
    ring_written(ring);
  }
  ring_stop(ring);
  for (std::thread& thread : threads) thread.join();
  for (const std::atomic<int>& count : conversions) outcome.conversions.push_back(count);
  if (slot_wrong) outcome.every_slot_right = false;
  return outcome;
}

class PieceRingTest : public testing::TestWithParam<Drive> {};

TEST_P(PieceRingTest, EveryPieceIsConvertedOnceAndWrittenInOrder) {
  const Drive& d = GetParam();
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const Outcome outcome = drive_ring(d);
    const std::uint64_t written = std::min(d.pieces, d.stop_after);
    ASSERT_EQ(outcome.written.size(), written);
    for (std::uint64_t k = 0; k < written; ++k) ASSERT_EQ(outcome.written[k], k);
    EXPECT_TRUE(outcome.every_slot_right);
    for (std::uint64_t k = 0; k < outcome.conversions.size(); ++k) {
      // Up to the last piece written each was converted once; beyond it none
      // more than once.
      if (k < written) {
        ASSERT_EQ(outcome.conversions[k], 1) << "piece " << k;
      } else {
        ASSERT_LE(outcome.conversions[k], 1) << "piece " << k;
      }
    }
  }
}

std::vector<Drive> drives() {
  std::vector<Drive> all;
  for (const bool in_place : {true, false}) {
    for (const std::size_t slots :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{10}, kMaxRingSlots}) {
      for (const int converters : {1, 2, 8}) {
        // A ring of one slot holds one piece at a time: one thread fills and
        // converts it, or the filling thread waits for it to be written.
        all.push_back({slots, converters, in_place, 200});
      }
    }
    all.push_back({3, 8, in_place, 1});
    all.push_back({10, 8, in_place, 200, 37});
    all.push_back({2, 2, in_place, 200, 1});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Drives, PieceRingTest, testing::ValuesIn(drives()));

}  // namespace
}  // namespace ruzuda

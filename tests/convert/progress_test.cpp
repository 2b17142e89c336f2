#include "convert/progress.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>

namespace ruzuda {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct Case {
  std::int64_t done;
  std::int64_t total;
  int percent;
};

const Case kCases[] = {
    {53, 100, 52},  // the quotient is rounded before it is multiplied
    {768, 3 * 768, 33},
    {1536, 3 * 768, 66},
    {2304, 3 * 768, 100},
    {768, 2 * 768 + 100, 46},
    {1536, 2 * 768 + 100, 93},
    {999, 1000, 99},
    {50, 100, 50},
    {1, 3, 33},
    {2, 3, 66},
    {0, 100, 0},
    {1, kMax, 0},
    {kMax - 1, kMax, 99},
    {std::int64_t{3} << 40, std::int64_t{4} << 40, 75},  // past 32 bits
    // The product lies exactly halfway between 79 and the number below it, and
    // the tie goes to 79.
    {910807988639409111, std::int64_t{1} << 60, 79},
    {3643231954557636444, std::int64_t{1} << 62, 79},
    {100, 0, 0},  // never divides by zero
    {0, 0, 0},
    {5, -7, 0},
    {-5, 100, 0},
    {101, 100, 100},  // never more than 100
    {kMax, 1, 100},
};

TEST(ProgressPercent, ShowsTheTruncatedPercentage) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.done << " of " << c.total);
    EXPECT_EQ(progress_percent(c.done, c.total), c.percent);
    EXPECT_EQ(progress_percent_exact(c.done, c.total), c.percent);
  }
}

// A fixed sequence of 64-bit numbers (splitmix64).
struct Sequence {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, bound].
  std::int64_t up_to(std::int64_t bound) {
    return static_cast<std::int64_t>(next() % (static_cast<std::uint64_t>(bound) + 1));
  }
};

class ProgressAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
#if LDBL_MANT_DIG != 64
    GTEST_SKIP() << "long double has no 64-bit significand here";
#endif
  }

  // progress_percent is the extended-precision path on this platform.
  static testing::AssertionResult agree(std::int64_t done, std::int64_t total) {
    const int exact = progress_percent_exact(done, total);
    const int extended = progress_percent(done, total);
    if (exact == extended) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << done << " of " << total << ": exact " << exact << ", extended " << extended;
  }
};

TEST_F(ProgressAgreement, EveryCountOfSmallTotals) {
  for (std::int64_t total = 1; total <= 400; ++total) {
    for (std::int64_t done = 0; done <= total; ++done) ASSERT_TRUE(agree(done, total));
  }
  for (std::int64_t records : {7, 53, 100, 1000, 4096}) {
    const std::int64_t total = records * 768 + 100;
    for (std::int64_t done = 0; done <= total; done += 768) ASSERT_TRUE(agree(done, total));
  }
}

TEST_F(ProgressAgreement, CountsNextToWholePercentages) {
  // Where done / total is k / 100 or just beside it, the two roundings decide.
  const std::int64_t units[] = {1,
                                3,
                                7,
                                768,
                                1000003,
                                2147483647,
                                (1LL << 40) + 1,
                                (1LL << 53) + 7,
                                kMax / 100,
                                92233720368547758};
  for (std::int64_t unit : units) {
    const std::int64_t total = unit * 100;
    for (std::int64_t k = 0; k <= 100; ++k) {
      for (std::int64_t step = -2; step <= 2; ++step) {
        const std::int64_t done = k * unit + step;
        if (done < 0 || done > total) continue;
        ASSERT_TRUE(agree(done, total));
      }
    }
  }
}

TEST_F(ProgressAgreement, PowersOfTwoAndTheLargestTotals) {
  for (int shift = 0; shift < 63; ++shift) {
    const std::int64_t total = std::int64_t{1} << shift;
    for (std::int64_t done : {std::int64_t{1}, total / 3, total / 2, total - 1, total}) {
      ASSERT_TRUE(agree(done, total));
      ASSERT_TRUE(agree(done, kMax));
      ASSERT_TRUE(agree(kMax - total, kMax));
    }
  }
}

TEST_F(ProgressAgreement, PseudoRandomLargeTotals) {
  Sequence sequence{20240601};
  for (int i = 0; i < 200000; ++i) {
    const int bits = 1 + static_cast<int>(sequence.next() % 62);
    const std::int64_t total = 1 + sequence.up_to((std::int64_t{1} << bits) - 1);
    ASSERT_TRUE(agree(sequence.up_to(total), total));
    // And close to the end, where the quotient nears 1.
    const std::int64_t near_end = total - sequence.up_to(total < 1000 ? total : 1000);
    ASSERT_TRUE(agree(near_end, total));
  }
}

TEST(NextProgressChange, IsTheFirstByteCountThatShowsMore) {
  // Between a count and the change it predicts the percentage stays the same,
  // and at the change it is higher; totals cover the small and the large.
  for (std::int64_t total : {std::int64_t{1}, std::int64_t{3}, std::int64_t{100}, std::int64_t{299},
                             std::int64_t{2304}, std::int64_t{1} << 33}) {
    const std::int64_t step = total > 5000 ? total / 997 : 1;
    for (std::int64_t done = 0; done <= total; done += step) {
      const int percent = progress_percent(done, total);
      const std::int64_t change = next_progress_change(done, percent, total);
      if (percent == 100) {
        EXPECT_EQ(change, INT64_MAX);
        continue;
      }
      ASSERT_GT(change, done);
      ASSERT_LE(change, total);
      EXPECT_GT(progress_percent(change, total), percent) << done << " of " << total;
      EXPECT_EQ(progress_percent(change - 1, total), percent) << done << " of " << total;
    }
  }
  EXPECT_EQ(next_progress_change(5, 0, 0), INT64_MAX) << "an unsized input always shows 0";
}

}  // namespace
}  // namespace ruzuda

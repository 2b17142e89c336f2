#include "convert/progress.h"

#include <bit>
#include <cfloat>

namespace ruzuda {

namespace {

constexpr int kSignificandBits = 64;

// The cases that never reach the division: a total of 0 or less shows 0 rather
// than dividing by it, nothing done shows 0, and bytes done at or past the
// total show 100, never more. Returns -1 for the rest.
int settled_percent(std::int64_t bytes_done, std::int64_t total) {
  if (total <= 0 || bytes_done <= 0) return 0;
  if (bytes_done >= total) return 100;
  return -1;
}

// An unsigned 128-bit number as two halves, for the integer path.
struct U128 {
  std::uint64_t hi;
  std::uint64_t lo;
};

U128 shift_left(std::uint64_t value, int shift) {
  if (shift == 0) return {0, value};
  if (shift < 64) return {value >> (64 - shift), value << shift};
  return {value << (shift - 64), 0};
}

int bit_width(U128 value) {
  return value.hi != 0 ? 64 + static_cast<int>(std::bit_width(value.hi))
                       : static_cast<int>(std::bit_width(value.lo));
}

// (hi:lo) / divisor for hi < divisor, so that the quotient fits 64 bits: long
// division in 32-bit digits (Knuth's algorithm D for two digits).
std::uint64_t divide(U128 dividend, std::uint64_t divisor, std::uint64_t& remainder) {
  constexpr std::uint64_t kDigit = std::uint64_t{1} << 32;
  constexpr std::uint64_t kDigitMask = kDigit - 1;
  const int shift = std::countl_zero(divisor);
  const std::uint64_t v = divisor << shift;
  const std::uint64_t v1 = v >> 32;
  const std::uint64_t v0 = v & kDigitMask;
  const std::uint64_t u32 = (dividend.hi << shift) | (shift ? dividend.lo >> (64 - shift) : 0);
  const std::uint64_t u10 = dividend.lo << shift;
  const std::uint64_t u1 = u10 >> 32;
  const std::uint64_t u0 = u10 & kDigitMask;

  std::uint64_t q1 = u32 / v1;
  std::uint64_t rest = u32 - q1 * v1;
  while (q1 >= kDigit || q1 * v0 > kDigit * rest + u1) {
    --q1;
    rest += v1;
    if (rest >= kDigit) break;
  }
  const std::uint64_t u21 = u32 * kDigit + u1 - q1 * v;  // modulo 2^64, exact by construction

  std::uint64_t q0 = u21 / v1;
  rest = u21 - q0 * v1;
  while (q0 >= kDigit || q0 * v0 > kDigit * rest + u0) {
    --q0;
    rest += v1;
    if (rest >= kDigit) break;
  }
  remainder = (u21 * kDigit + u0 - q0 * v) >> shift;
  return q1 * kDigit + q0;
}

// Rounds significand + fraction to nearest, ties to even, where fraction is
// compared with one half through compare (-1 below, 0 equal, 1 above). Returns
// false when the significand overflowed 64 bits and must be renormalised.
bool round_to_nearest(std::uint64_t& significand, int compare) {
  if (compare > 0 || (compare == 0 && (significand & 1) != 0)) {
    ++significand;
    return significand != 0;
  }
  return true;
}

}  // namespace

int progress_percent_exact(std::int64_t bytes_done, std::int64_t total) {
  const int settled = settled_percent(bytes_done, total);
  if (settled >= 0) return settled;
  const auto done = static_cast<std::uint64_t>(bytes_done);
  const auto whole = static_cast<std::uint64_t>(total);

  // quotient = significand * 2^-scale with 2^63 <= significand < 2^64. Since
  // 0 < done < whole < 2^63, done << scale stays below 2^127.
  int scale = kSignificandBits - 1 + static_cast<int>(std::bit_width(whole)) -
              static_cast<int>(std::bit_width(done));
  std::uint64_t remainder = 0;
  std::uint64_t significand = divide(shift_left(done, scale), whole, remainder);
  if ((significand >> 63) == 0) {
    ++scale;
    significand = divide(shift_left(done, scale), whole, remainder);
  }
  const std::uint64_t twice = remainder << 1;  // remainder < whole < 2^63
  if (!round_to_nearest(significand, twice < whole ? -1 : twice == whole ? 0 : 1)) {
    significand = std::uint64_t{1} << 63;
    --scale;
  }

  // product = significand * 100, 70 or 71 bits, rounded back to 64.
  const std::uint64_t high = (significand >> 32) * 100;
  const std::uint64_t low = (significand & 0xFFFFFFFFu) * 100;
  U128 product{high >> 32, low + (high << 32)};
  if (product.lo < low) ++product.hi;
  const int dropped = bit_width(product) - kSignificandBits;
  const std::uint64_t dropped_mask = (std::uint64_t{1} << dropped) - 1;
  const std::uint64_t fraction = product.lo & dropped_mask;
  const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
  std::uint64_t rounded = (product.hi << (64 - dropped)) | (product.lo >> dropped);
  int exponent = dropped - scale;  // percent = rounded * 2^exponent
  if (!round_to_nearest(rounded, fraction < half ? -1 : fraction == half ? 0 : 1)) {
    rounded = std::uint64_t{1} << 63;
    ++exponent;
  }

  // Truncation toward zero; the percentage is below 2^7, so exponent <= -57.
  const int shift = -exponent;
  return shift >= 64 ? 0 : static_cast<int>(rounded >> shift);
}

int progress_percent(std::int64_t bytes_done, std::int64_t total) {
#if LDBL_MANT_DIG == 64
  const int settled = settled_percent(bytes_done, total);
  if (settled >= 0) return settled;
  // Divide first, then multiply, each rounded to 64 bits: the truncated result
  // can fall one below the exact quotient (53 of 100 shows 52), and that is the
  // percentage this program shows.
  const long double quotient = static_cast<long double>(bytes_done) / total;
  return static_cast<int>(quotient * 100.0L);
#else
  return progress_percent_exact(bytes_done, total);
#endif
}

std::int64_t next_progress_change(std::int64_t bytes_done, int percent, std::int64_t total) {
  if (percent >= 100 || total <= 0) return INT64_MAX;
  // A count of total shows 100, so the change lies in (bytes_done, total].
  std::int64_t low = bytes_done < 0 ? 0 : bytes_done;
  std::int64_t high = total;
  while (high - low > 1) {
    const std::int64_t middle = low + (high - low) / 2;
    if (progress_percent(middle, total) > percent) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return high;
}

}  // namespace ruzuda

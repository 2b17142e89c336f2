#pragma once

#include <cstdint>

namespace ruzuda {

// The progress percentage: bytes_done / total, then times 100, each step
// rounded to nearest with a 64-bit significand, then truncated. A total of 0
// shows 0 and bytes done beyond the total show 100.
int progress_percent(std::int64_t bytes_done, std::int64_t total);

// The smallest byte count above bytes_done that shows more than percent, the
// percentage bytes_done shows; INT64_MAX when none does. The percentage only
// grows with the bytes, so until then it need not be computed again.
std::int64_t next_progress_change(std::int64_t bytes_done, int percent, std::int64_t total);

// The same with integers only, for platforms whose long double is narrower.
int progress_percent_exact(std::int64_t bytes_done, std::int64_t total);

}  // namespace ruzuda

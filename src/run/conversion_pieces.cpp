#include "run/conversion_pieces.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/file_stream.h"

namespace ruzuda {
namespace {

// Notes the loss kinds of count units handed to the output after all before.
void note_recent_losses(RecentLossKinds& recent, const std::uint8_t* kinds, std::size_t count) {
  constexpr std::size_t kSize = kMaxWaitingUnits;
  // Of more units than it holds only the last count.
  if (count > kSize) {
    recent.units += count - kSize;
    kinds += count - kSize;
    count = kSize;
  }
  const std::size_t at = static_cast<std::size_t>(recent.units % kSize);
  const std::size_t first = std::min(count, kSize - at);
  std::copy(kinds, kinds + first, recent.kinds.data() + at);
  std::copy(kinds + first, kinds + count, recent.kinds.data());
  recent.units += count;
}

}  // namespace

bool reserve_input_block(RunState& state) {
  return stream_reserve_block(input_stream(state), kQuonBlockSize);
}

void merge_units(RunState& state, const ConversionState& piece, const UnitLog& log,
                 std::size_t taken) {
  ConversionState& run = state.conversion;
  add_piece_notes(run, piece, log, taken, run.record_count);
  note_recent_losses(state.recent_losses, log.loss_kinds, taken);
  for (std::size_t k = 0; k < taken;) {
    const std::size_t same = account_piece_units(run, log, k, taken);
    console_redraw_repeated(*state.console, run.progress_text, same);
    k += same;
  }
}

void keep_losses_of_kept_units(RunState& state) {
  const std::uint64_t kept = stream_units_stored(output_stream(state));
  const RecentLossKinds& recent = state.recent_losses;
  if (recent.units <= kept) return;
  // Every unit handed on and not kept waited in the buffer, which holds no
  // more than the ring remembers.
  const std::size_t lost =
      static_cast<std::size_t>(std::min<std::uint64_t>(recent.units - kept, kMaxWaitingUnits));
  const std::size_t end = static_cast<std::size_t>(recent.units % kMaxWaitingUnits);
  const std::uint8_t* kinds = recent.kinds.data();
  if (lost <= end) {
    drop_last_units(state.conversion.losses, kinds + end - lost, lost);
  } else {
    drop_last_units(state.conversion.losses, kinds, end);
    drop_last_units(state.conversion.losses, kinds + kMaxWaitingUnits - (lost - end), lost - end);
  }
}

}  // namespace ruzuda

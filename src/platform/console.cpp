#include "platform/console.h"

#include <cstddef>

#include "platform/console_system.h"

// The buffering every system's console does alike, on top of its own
// console_hand_on.

namespace ruzuda {
namespace {

// Prints closer together than this reach the screen together.
constexpr std::int64_t kFlushIntervalNs = 20'000'000;
// Pending bytes beyond this go out at once, whatever the clock says.
constexpr std::size_t kPendingLimit = std::size_t{64} * 1024;

// Room for the longest redraw the program makes, so that noting it never allocates.
constexpr std::size_t kRedrawCapacity = 128;

// Hands on what is pending; a hold stays as it is.
void hand_on_pending(Console& console) {
  if (!console.discarded && !console.pending.empty()) console_hand_on(console, console.pending);
  console.pending.clear();
  console.last_flush_ns = console_clock_ns();
}

// Adds bytes for the screen to the pending ones without growing the buffer
// reserved at open: a full buffer goes out first, and a block larger than the
// whole buffer goes out directly. A held console hands nothing on, so it
// collects all of them, beyond that buffer if need be; a hold is brief and
// comes before the first record.
void append_pending(Console& console, std::string_view bytes) {
  if (console.pending.size() + bytes.size() > console.pending.capacity() && !console.held) {
    hand_on_pending(console);
    if (bytes.size() > console.pending.capacity()) {
      if (!console.discarded) console_hand_on(console, bytes);
      return;
    }
  }
  console.pending.append(bytes);
}

}  // namespace

void console_open(Console& console, int fd) {
  console.fd = fd;
  console.owns_fd = false;
  console.system = ConsoleSystem{};
  console.terminal = false;
  console.pending.clear();
  console.pending.reserve(kPendingLimit);
  console.last_flush_ns = console_clock_ns();
  console.held = false;
  console.discarded = false;
  console.last_byte = '\n';
  console.redraw_on_screen = false;
  console.shown_redraw.reserve(kRedrawCapacity);
  console_attach(console);
}

void console_print(Console& console, std::string_view sjis_bytes) {
  if (console.discarded || sjis_bytes.empty()) return;
  console.last_byte = sjis_bytes.back();
  console.redraw_on_screen = false;
  append_pending(console, sjis_bytes);
  if (console.held) return;
  if (console.pending.size() >= kPendingLimit ||
      console_clock_ns() - console.last_flush_ns >= kFlushIntervalNs) {
    console_flush(console);
  }
}

void console_print_words(Console& console, std::string_view utf8) {
  console_print(console, console_sjis_from_utf8(utf8));
}

void console_redraw(Console& console, std::string_view sjis_bytes) {
  if (console.terminal && console.redraw_on_screen && console.shown_redraw == sjis_bytes) return;
  console_print(console, sjis_bytes);
  if (!console.terminal) return;
  console.shown_redraw.assign(sjis_bytes);
  console.redraw_on_screen = true;
}

void console_redraw_repeated(Console& console, std::string_view sjis_bytes, std::size_t times) {
  if (times == 0) return;
  if (console.terminal || console.discarded || sjis_bytes.empty()) {
    console_redraw(console, sjis_bytes);
    return;
  }
  console.last_byte = sjis_bytes.back();
  console.redraw_on_screen = false;
  const std::size_t size = sjis_bytes.size();
  if (size > console.pending.capacity()) {
    for (; times > 0; --times) console_print(console, sjis_bytes);
    return;
  }
  while (times > 0 && !console.discarded) {
    if (console.pending.size() + size > console.pending.capacity()) {
      if (console.held) {
        for (; times > 0; --times) console.pending.append(sjis_bytes);
        return;
      }
      hand_on_pending(console);
      if (console.discarded) return;
    }
    // As many copies as the buffer has room for, each new run copied from
    // those already in it, so that the copies take a few long moves.
    const std::size_t room = (console.pending.capacity() - console.pending.size()) / size;
    const std::size_t copies = room < times ? room : times;
    const std::size_t first = console.pending.size();
    console.pending.append(sjis_bytes);
    for (std::size_t made = 1; made < copies;) {
      const std::size_t more = made <= copies - made ? made : copies - made;
      console.pending.append(console.pending, first, more * size);
      made += more;
    }
    times -= copies;
    if (!console.held && console.pending.size() >= kPendingLimit) console_flush(console);
  }
  if (!console.held && console_clock_ns() - console.last_flush_ns >= kFlushIntervalNs) {
    console_flush(console);
  }
}

void console_end_line(Console& console) {
  if (console.terminal && console.last_byte != '\n') console_print(console, "\n");
}

void console_flush(Console& console) {
  console.held = false;
  hand_on_pending(console);
}

void console_hold(Console& console) {
  // A terminal or /dev/null is never a file of the run, so there is nothing to
  // wait for: a question or a wait for a FIFO's reader shows the banner.
  if (console_may_be_a_file(console)) console.held = true;
}

void console_discard(Console& console) {
  console.discarded = true;
  console.pending.clear();
}

void console_close(Console& console) {
  console_flush(console);
  console_detach(console);
  console.system = ConsoleSystem{};
  console.owns_fd = false;
}

}  // namespace ruzuda

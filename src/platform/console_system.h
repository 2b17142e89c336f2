#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

// What each system's console provides under the buffering that every system
// shares (platform/console.cpp).

namespace ruzuda {

// A monotonic clock in nanoseconds; a few milliseconds fine is ample.
std::int64_t console_clock_ns();

// Looks at console.fd: sets console.terminal, and console.system where the
// texts must be shown in another form than their bytes.
void console_attach(Console& console);

// Hands bytes to console.fd: unchanged, or shown in the terminal's own form.
// A reader that has gone away takes nothing ever again: then console_discard.
void console_hand_on(Console& console, std::string_view sjis_bytes);

// utf8 in code page 932, each character it lacks as "?".
std::string console_sjis_from_utf8(std::string_view utf8);

// False when console.fd can never be a file of the run (a terminal, a device).
bool console_may_be_a_file(const Console& console);

// Gives back what console.system holds, and console.fd when the console owns it.
void console_detach(Console& console);

}  // namespace ruzuda

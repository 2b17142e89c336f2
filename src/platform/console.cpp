#include "platform/console.h"

// What every system's console does alike on top of its console_print.

namespace ruzuda {

void console_redraw(Console& console, std::string_view sjis_bytes) {
  if (console.terminal && console.redraw_on_screen && console.shown_redraw == sjis_bytes) return;
  console_print(console, sjis_bytes);
  if (!console.terminal) return;
  console.shown_redraw.assign(sjis_bytes);
  console.redraw_on_screen = true;
}

void console_end_line(Console& console) {
  if (console.terminal && console.last_byte != '\n') console_print(console, "\n");
}

}  // namespace ruzuda

#pragma once

#include "platform/console.h"
#include "platform/keyboard.h"

namespace ruzuda {

// One whole run, from the banner to the report; returns the exit status.
int run_program(int argc, const char* const* argv, Console& console, Keyboard& keyboard);

}  // namespace ruzuda

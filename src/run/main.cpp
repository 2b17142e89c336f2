/*
 * Runs the program with a console opened before it and closed after it, and returns the run's
 * status as exit status.
 */
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "run/run_driver.h"

int main(int argc, char** argv) {
  ruzuda::ensure_standard_descriptors();
  ruzuda::take_program_arguments(argc, argv);
  ruzuda::Console console;
  ruzuda::Keyboard keyboard;
  ruzuda::console_open(console);
  const int status = ruzuda::run_program(argc, argv, console, keyboard);
  ruzuda::console_close(console);
  return status;
}

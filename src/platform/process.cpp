/*
 * Ignoring SIGXFSZ makes an over-limit write fail with EFBIG.
 */
#include "platform/process.h"

#include <csignal>

namespace ruzuda {

void ignore_file_size_signal() {
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace ruzuda

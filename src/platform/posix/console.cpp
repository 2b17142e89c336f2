#include "platform/console.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/console_system.h"
#include "platform/posix/internal.h"
#include "text/sjis.h"

namespace ruzuda {
namespace {

constexpr char kUnshownCharacter = '?';

// The terminal a process reads its keys from, when it has one.
constexpr const char* kControllingTerminal = "/dev/tty";

// Read at every print, so the cheap coarse clock (a few milliseconds fine) is
// taken where there is one; it is ample for a 20 ms interval.
#ifdef CLOCK_MONOTONIC_COARSE
constexpr clockid_t kPrintClock = CLOCK_MONOTONIC_COARSE;
#else
constexpr clockid_t kPrintClock = CLOCK_MONOTONIC;
#endif

// The second byte of a double-byte character of code page 932.
bool is_trail_byte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

// Writes every byte, going on after a short write or an interrupted one, and
// waiting for a non-blocking pipe's reader to make room. Any other failure (a
// full disk) drops the rest of this write: the console has no one to report
// to. A pipe whose reader has gone (SIGPIPE being ignored) takes nothing ever
// again, so all later output is dropped as well.
void write_all(Console& console, const char* data, std::size_t size) {
  if (console.discarded) return;
  if (write_every_byte(console.fd, data, size) == EPIPE) console_discard(console);
}

// Converted text on its way to the terminal, handed on whenever it is full.
struct ConvertedOutput {
  explicit ConvertedOutput(Console& target) : console(target) {}

  Console& console;
  char bytes[4096];
  std::size_t size = 0;

  void add(const char* data, std::size_t length) {
    while (length > 0) {
      if (size == sizeof bytes) flush();
      const std::size_t take = std::min(length, sizeof bytes - size);
      std::memcpy(bytes + size, data, take);
      size += take;
      data += take;
      length -= take;
    }
  }
  void flush() {
    write_all(console, bytes, size);
    size = 0;
  }
};

// Shows text of code page 932 in the terminal's set. Each character that
// cannot be converted, and an incomplete character at the end, shows as one "?".
void write_converted(Console& console, std::string_view sjis_bytes) {
  const iconv_t converter = console.system.converter;
  ConvertedOutput output(console);
  char out[1024];
  char* in = const_cast<char*>(sjis_bytes.data());
  std::size_t in_left = sjis_bytes.size();
  while (in_left > 0) {
    char* out_next = out;
    std::size_t out_left = sizeof out;
    const std::size_t converted = iconv(converter, &in, &in_left, &out_next, &out_left);
    const int failure = converted == static_cast<std::size_t>(-1) ? errno : 0;
    output.add(out, static_cast<std::size_t>(out_next - out));
    if (failure == EILSEQ) {
      // Skip the whole character, so that its second byte is not taken for an
      // ASCII character or the start of another one.
      const auto lead = static_cast<unsigned char>(in[0]);
      const std::size_t skipped =
          in_left >= 2 && is_sjis_lead(lead) && is_trail_byte(static_cast<unsigned char>(in[1]))
              ? 2
              : 1;
      in += skipped;
      in_left -= skipped;
      output.add(&kUnshownCharacter, 1);
    } else if (failure == EINVAL) {
      output.add(&kUnshownCharacter, 1);
      in_left = 0;
    } else if (failure != 0 && failure != E2BIG) {
      break;
    }
  }
  // A set with shift states (ISO-2022-JP) is brought back to its initial state,
  // so that each output leaves the terminal as it found it.
  char* out_next = out;
  std::size_t out_left = sizeof out;
  iconv(converter, nullptr, nullptr, &out_next, &out_left);
  output.add(out, static_cast<std::size_t>(out_next - out));
  output.flush();
}

// Both descriptors are the same terminal device.
bool same_terminal(int a, int b) {
  struct stat first, second;
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && S_ISCHR(first.st_mode) &&
         S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

// Converts the texts to the locale's character set, unless it is Shift_JIS.
void open_converter(Console& console) {
  const std::string target = person_character_set();
  if (target == kShiftJisCharacterSet) return;
  const iconv_t converter = iconv_open(target.c_str(), kShiftJisCharacterSet);
  // Without a converter the raw bytes are still better than nothing.
  if (converter == reinterpret_cast<iconv_t>(-1)) return;
  console.system.converter = converter;
  console.system.converts = true;
}

}  // namespace

std::int64_t console_clock_ns() {
  timespec now{};
  clock_gettime(kPrintClock, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void console_attach(Console& console) {
  console.terminal = isatty(console.fd) != 0;
  if (console.terminal) open_converter(console);
}

void console_convert_for_person(Console& console) {
  if (!console.terminal && !console.system.converts) open_converter(console);
}

void console_hand_on(Console& console, std::string_view sjis_bytes) {
  if (console.system.converts) {
    write_converted(console, sjis_bytes);
  } else {
    write_all(console, sjis_bytes.data(), sjis_bytes.size());
  }
}

std::string console_sjis_from_utf8(std::string_view utf8) {
  std::string sjis;
  if (!convert_from_utf8(utf8, kShiftJisCharacterSet, sjis)) return std::string(utf8);
  return sjis;
}

bool console_may_be_a_file(const Console& console) {
  struct stat info;
  return !(fstat(console.fd, &info) == 0 && S_ISCHR(info.st_mode));
}

void console_detach(Console& console) {
  if (console.system.converts) iconv_close(console.system.converter);
  if (console.owns_fd) close(console.fd);
}

bool console_open_key_terminal(Console& console, int input_fd, int output_fd) {
  if (isatty(input_fd) == 0 || same_terminal(input_fd, output_fd)) return false;
  // The device the keys come from, else the process's terminal, which it is
  // whenever a person at a shell typed the command.
  char path[256];
  int fd = -1;
  if (ttyname_r(input_fd, path, sizeof path) == 0) fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fd = open(kControllingTerminal, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  console_open(console, fd);
  console.owns_fd = true;
  return true;
}

}  // namespace ruzuda

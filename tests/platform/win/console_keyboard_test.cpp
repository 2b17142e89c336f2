// The Windows console and keyboard on a pipe and on the NUL device: the texts
// go out as the very bytes printed, keys come one byte at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"

namespace ruzuda {
namespace {

// An anonymous pipe whose ends are C runtime descriptors, as the platform
// layer's structs hold them.
struct Pipe {
  Pipe() {
    HANDLE read_handle = nullptr, write_handle = nullptr;
    if (!CreatePipe(&read_handle, &write_handle, nullptr, 1 << 16)) return;
    read_end = _open_osfhandle(reinterpret_cast<intptr_t>(read_handle), _O_BINARY | _O_RDONLY);
    write_end = _open_osfhandle(reinterpret_cast<intptr_t>(write_handle), _O_BINARY);
  }
  ~Pipe() {
    close_write_end();
    if (read_end >= 0) _close(read_end);
  }
  void close_write_end() {
    if (write_end >= 0) _close(write_end);
    write_end = -1;
  }
  std::string take(std::size_t size) const {
    std::string bytes(size, '\0');
    const int got = _read(read_end, bytes.data(), static_cast<unsigned>(size));
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
  }
  int read_end = -1;
  int write_end = -1;
};

// "～クオンテリア" and the cursor sequences of the progress line.
const std::string kPrinted =
    "\x81\x60\x83\x4e\x83\x49\x83\x93\x83\x65\x83\x8a\x83\x41\n\x1b[s 50%\x1b[u";

TEST(WindowsConsole, APipeGetsTheShiftJisBytesUnchanged) {
  Pipe pipe;
  ASSERT_GE(pipe.write_end, 0);
  Console console;
  console_open(console, pipe.write_end);
  EXPECT_EQ(console.system.screen, nullptr);
  console_print(console, kPrinted);
  console_flush(console);
  EXPECT_EQ(pipe.take(kPrinted.size() + 16), kPrinted);
  console_close(console);
}

TEST(WindowsConsole, TheNulDeviceIsNoConsole) {
  const int nul = _open("NUL", _O_WRONLY | _O_BINARY);
  ASSERT_GE(nul, 0);
  ASSERT_NE(_isatty(nul), 0) << "the C runtime takes NUL for a terminal";
  Console console;
  console_open(console, nul);
  EXPECT_EQ(console.system.screen, nullptr);
  console_print(console, kPrinted);
  console_close(console);
  _close(nul);
}

TEST(WindowsKeyboard, APipeHandsOneByteAtATimeThenTheEndOfInput) {
  Pipe pipe;
  const std::string typed("yN\x03\r\n\xff\0\x81\x60", 9);
  ASSERT_EQ(_write(pipe.write_end, typed.data(), static_cast<unsigned>(typed.size())),
            static_cast<int>(typed.size()));
  Keyboard keyboard{pipe.read_end};
  unsigned char key = 0;
  ASSERT_EQ(keyboard_read_key(keyboard, key), KeyRead::kKey);
  EXPECT_EQ(key, 'y');
  // The rest is still in the pipe: the keyboard took only its one byte.
  EXPECT_EQ(pipe.take(1), "N");
  for (const char expected : typed.substr(2)) {
    ASSERT_EQ(keyboard_read_key(keyboard, key), KeyRead::kKey);
    EXPECT_EQ(key, static_cast<unsigned char>(expected));
  }
  pipe.close_write_end();
  EXPECT_EQ(keyboard_read_key(keyboard, key), KeyRead::kEndOfInput);
  EXPECT_EQ(keyboard_read_key(keyboard, key), KeyRead::kEndOfInput);
}

}  // namespace
}  // namespace ruzuda

// Any bytes as the contents of a file, loaded as the interface file and as the
// comment data file. Checks the results and what each load keeps, and the
// letter check alone on the input's first ten bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "run/auxiliary_files.h"

namespace {

using namespace ruzuda;

// One file per process, written for every input and removed after it (libFuzzer
// ends without running exit handlers). The name given to the loads has no
// period, so they must complete it with ".DAT" to find the file.
const std::string& base_name() {
  static const std::string name = "/tmp/ruzuda-fuzz-aux-" + std::to_string(getpid());
  return name;
}

const std::string& file_path() {
  static const std::string path = base_name() + ".DAT";
  return path;
}

void write_input(const std::uint8_t* data, std::size_t size) {
  const int fd = open(file_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  FUZZ_REQUIRE(fd >= 0);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t written = write(fd, data + done, size - done);
    FUZZ_REQUIRE(written > 0);
    done += static_cast<std::size_t>(written);
  }
  FUZZ_REQUIRE(close(fd) == 0);
}

void check_interface(const std::uint8_t* data, std::size_t size) {
  auto aux = std::make_unique<AuxiliaryFiles>();
  std::string name = base_name();
  const ResultCode result = load_interface_file(*aux, name);
  FUZZ_REQUIRE(result == RESULT_OK || result == RESULT_INTERFACE_OPEN_ERROR ||
               result == RESULT_INTERFACE_READ_ERROR || result == RESULT_INTERFACE_DATA_ERROR);
  FUZZ_REQUIRE(name == file_path());

  const void* nul = nullptr;
  if (size == kInterfaceBlockSize) {
    nul = std::memchr(data + kInterfaceNameOffset, 0, kInterfaceBlockSize - kInterfaceNameOffset);
  }
  FUZZ_REQUIRE(aux->interface_loaded == (nul != nullptr));
  FUZZ_REQUIRE((result == RESULT_OK) == aux->interface_loaded);
  if (size != kInterfaceBlockSize) FUZZ_REQUIRE(result == RESULT_INTERFACE_DATA_ERROR);
  if (aux->interface_loaded) {
    const auto* name_start = reinterpret_cast<const char*>(data + kInterfaceNameOffset);
    const std::string want(name_start, static_cast<const char*>(nul) - name_start);
    FUZZ_REQUIRE(aux->interface_comment_name == want);
    FUZZ_REQUIRE(std::memcmp(aux->interface_block.bytes, data, kInterfaceBlockSize) == 0);
  }
  FUZZ_REQUIRE(!aux->comment_loaded);
}

void check_comment(const std::uint8_t* data, std::size_t size) {
  auto aux = std::make_unique<AuxiliaryFiles>();
  std::string name = base_name();
  const ResultCode opened = open_comment_file(*aux, name, true);
  FUZZ_REQUIRE(opened == RESULT_OK);  // the file exists
  FUZZ_REQUIRE(name == file_path());
  const ResultCode result = read_comment_table(*aux);
  stream_close(aux->stream);
  FUZZ_REQUIRE(result == RESULT_OK || result == RESULT_COMMENT_READ_ERROR ||
               result == RESULT_COMMENT_DATA_ERROR);

  // The table is the file's first 800 bytes, zeros where the file ends early.
  unsigned char want[kCommentEntryCount * kCommentEntrySize] = {};
  if (size != 0) std::memcpy(want, data, size < sizeof want ? size : sizeof want);
  bool letters_valid = true;
  for (std::size_t k = 0; k < kCommentEntryCount; ++k) {
    const unsigned char letter = want[k * kCommentEntrySize + kCommentLetterOffset];
    letters_valid = letters_valid && letter >= 'A' && letter <= 'J';
    FUZZ_REQUIRE(std::memcmp(aux->comment_table[k].bytes, want + k * kCommentEntrySize,
                             kCommentEntrySize) == 0);
  }
  FUZZ_REQUIRE(aux->comment_loaded == letters_valid);
  FUZZ_REQUIRE((result == RESULT_OK) == letters_valid);
  if (!letters_valid) FUZZ_REQUIRE(result == RESULT_COMMENT_DATA_ERROR);
  FUZZ_REQUIRE(validate_comment_table(aux->comment_table) == result);
  FUZZ_REQUIRE(!aux->interface_loaded);
}

// The letter check alone, on a table whose ten letters are the input's first
// ten bytes: dense, so that every byte value meets each entry quickly.
void check_letters(const std::uint8_t* data, std::size_t size) {
  CommentTable table{};
  bool letters_valid = true;
  for (std::size_t k = 0; k < kCommentEntryCount; ++k) {
    const unsigned char letter = k < size ? data[k] : 0;
    table[k].bytes[kCommentLetterOffset] = letter;
    letters_valid = letters_valid && letter >= 'A' && letter <= 'J';
  }
  const ResultCode result = validate_comment_table(table);
  FUZZ_REQUIRE(result == (letters_valid ? RESULT_OK : RESULT_COMMENT_DATA_ERROR));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_letters(data, size);
  write_input(data, size);
  check_interface(data, size);
  check_comment(data, size);
  unlink(file_path().c_str());
  return 0;
}

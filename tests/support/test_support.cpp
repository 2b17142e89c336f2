/*
 * Gives tests a scratch directory and whole-file helpers to set up input and compare what a run
 * left behind. A TempDir owns its directory until it is destroyed, so its paths are good only
 * while it lives. Files are opened in binary mode, so line ends pass unchanged.
 */
#include "support/test_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace ruzuda::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  const std::filesystem::path parent =
      base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 random(seed());
  // create_directory is false when the name is taken, so the directory is new.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        parent / ("ruzuda-test-" + std::to_string(random() % 1'000'000'000'000));
    std::error_code error;
    // Any other failure, such as a missing parent, gives false as well and shows only as the throw
    // after 100 tries.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate.generic_string();
      return;
    }
  }
  throw std::runtime_error("no temporary directory could be made");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_holds(const std::string& path, std::string_view bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  static char piece[1 << 20];
  std::size_t compared = 0;
  while (in) {
    in.read(piece, sizeof piece);
    const auto size = static_cast<std::size_t>(in.gcount());
    // compared never exceeds bytes.size(), so the subtraction cannot wrap; the size test comes
    // first to keep memcmp inside bytes.
    if (size > bytes.size() - compared || std::memcmp(piece, bytes.data() + compared, size) != 0) {
      return false;
    }
    compared += size;
  }
  return compared == bytes.size();
}

bool file_exists(const std::string& path) {
  std::error_code error;
  // The link itself is looked at, not its target, so a dangling symbolic link counts as existing.
  return std::filesystem::symlink_status(path, error).type() !=
         std::filesystem::file_type::not_found;
}

std::string patterned_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // i * 7 alone would repeat every 256 bytes; i / 251 shifts it, so byte 0 is 0 but byte 256 is
  // 1793 % 256 = 1.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Files files_in(const std::string& dir) {
  Files files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = std::filesystem::relative(entry.path(), dir).string();
    // The entry for a directory keeps an empty one visible when two results are compared.
    files[entry.is_directory() ? name + "/" : name] =
        entry.is_directory() ? "" : read_file(entry.path().string());
  }
  return files;
}

}  // namespace ruzuda::test

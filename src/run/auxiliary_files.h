#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert/engine.h"
#include "platform/file_stream.h"
#include "text/result_code.h"

namespace ruzuda {

inline constexpr std::size_t kInterfaceBlockSize = 1022;
inline constexpr std::size_t kInterfaceNameOffset = 530;

struct InterfaceBlock {
  unsigned char bytes[kInterfaceBlockSize];
};

// The auxiliary-file part of a run: loaded once during preparation.
struct AuxiliaryFiles {
  InterfaceBlock interface_block{};
  std::string interface_comment_name;
  bool interface_loaded = false;
  std::int64_t interface_size = -1;  // the interface file's length, once it was opened
  int interface_failure = 0;         // why opening or reading it failed (stream_failure)
  CommentTable comment_table{};
  std::size_t comment_bytes = 0;  // the comment data file's bytes read, ten entries at most
  bool comment_loaded = false;
  // The interface file and then the comment data file, read one after the
  // other through this stream's one buffer.
  FileStream stream;
};

// Completes interface_name, opens it, checks the size (1022, else 114), reads it
// (108 on a read error) and takes the comment data file name from offset 530 up
// to its NUL (114 when the block holds none). Closes the file in every case.
// Returns 0, 104, 108 or 114.
ResultCode load_interface_file(AuxiliaryFiles& aux, std::string& interface_name);

// Without /X (x_given false) and with an interface file loaded, the interface
// file's name replaces comment_name. Completes and opens it. Returns 0 or 103.
ResultCode open_comment_file(AuxiliaryFiles& aux, std::string& comment_name, bool x_given);

// Reads the ten 80-byte entries (a short file leaves the rest zero) and
// validates them; sets comment_loaded on success. Returns 0, 107 or 113.
ResultCode read_comment_table(AuxiliaryFiles& aux);

}  // namespace ruzuda

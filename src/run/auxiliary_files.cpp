#include "run/auxiliary_files.h"

#include <cstring>

namespace ruzuda {

ResultCode load_interface_file(AuxiliaryFiles& aux, std::string& interface_name) {
  FileStream& stream = aux.stream;
  if (!stream_open(stream, file_name_to_open(interface_name), OpenMode::kReadBinary)) {
    aux.interface_failure = stream_failure(stream);
    return RESULT_INTERFACE_OPEN_ERROR;
  }
  ResultCode result = RESULT_OK;
  aux.interface_size = stream_length(stream);
  if (aux.interface_size != static_cast<std::int64_t>(kInterfaceBlockSize)) {
    result = RESULT_INTERFACE_DATA_ERROR;
  } else {
    stream_read(stream, aux.interface_block.bytes, kInterfaceBlockSize);
    if (stream_error(stream)) {
      aux.interface_failure = stream_failure(stream);
      result = RESULT_INTERFACE_READ_ERROR;
    } else {
      const unsigned char* name = aux.interface_block.bytes + kInterfaceNameOffset;
      const std::size_t room = kInterfaceBlockSize - kInterfaceNameOffset;
      const void* nul = std::memchr(name, 0, room);
      if (nul == nullptr) {
        // A name running to the end of the block may have lost its tail.
        result = RESULT_INTERFACE_DATA_ERROR;
      } else {
        aux.interface_comment_name = file_name_from_shift_jis(std::string_view(
            reinterpret_cast<const char*>(name), static_cast<const unsigned char*>(nul) - name));
        aux.interface_loaded = true;
      }
    }
  }
  stream_close(stream);  // only read from, so a failed close loses nothing
  return result;
}

ResultCode open_comment_file(AuxiliaryFiles& aux, std::string& comment_name, bool x_given) {
  if (!x_given && aux.interface_loaded) comment_name = aux.interface_comment_name;
  if (!stream_open(aux.stream, file_name_to_open(comment_name), OpenMode::kReadBinary)) {
    return RESULT_COMMENT_OPEN_ERROR;
  }
  return RESULT_OK;
}

ResultCode read_comment_table(AuxiliaryFiles& aux) {
  // Entries the file does not reach stay zero, so a short file fails the
  // letter check instead of keeping bytes of an earlier table.
  aux.comment_table = CommentTable{};
  aux.comment_bytes = 0;
  for (CommentEntry& entry : aux.comment_table) {
    aux.comment_bytes += stream_read(aux.stream, entry.bytes, kCommentEntrySize);
    if (stream_error(aux.stream)) return RESULT_COMMENT_READ_ERROR;
  }
  const ResultCode result = validate_comment_table(aux.comment_table);
  if (result == RESULT_OK) aux.comment_loaded = true;
  return result;
}

}  // namespace ruzuda

#include "platform/output_keeping.h"

#include <cerrno>

#include "platform/watched_outputs.h"
#include "text/end_of_file_mark.h"

namespace ruzuda {
namespace {

// The system's reason for the call that just failed.
int last_failure() {
  const int error = file_system::last_error();
  return error != 0 ? error : EIO;
}

// What a text mode appends to a file of size bytes follows: every byte but a
// final end-of-file mark. Returns 0, or the error number when its last byte
// could not be read.
int size_before_append(int fd, std::int64_t size, std::int64_t& before) {
  before = size;
  if (size == 0) return 0;
  unsigned char last = 0;
  int reason = 0;
  // A read that finds no byte there failed too: the file shrank meanwhile.
  if (file_system::read_some_at(fd, &last, 1, size - 1, reason) != 1) {
    return reason != 0 ? reason : EIO;
  }
  // The rule looks at the last byte alone.
  before = size - 1 + static_cast<std::int64_t>(size_before_final_mark(1, last));
  // The mark goes only with the first write, but a file that refuses to be
  // shortened (append-only) is refused now, as taking the mark away at the
  // open refused it: cutting it to its own length changes nothing.
  if (before != size && !file_system::truncate_file(fd, size)) return last_failure();
  return 0;
}

// Gives the output back; a failure to do so is noted with its reason.
void give_back(FileStream& stream) {
  if (!give_back_output(stream.watch_slot)) stream.give_back_failure = last_failure();
}

int watch(FileStream& stream, const OutputUndo& undo) {
  stream.watch_slot = watch_output(undo);
  return stream.watch_slot >= 0 ? 0 : EMFILE;
}

// Appending to a file that holds data: in place, cut back to where it ended
// (before bytes, a final 0x1A left out). That 0x1A stays until the first
// write.
int keep_in_place(FileStream& stream, const file_system::FileInfo& info, std::int64_t before) {
  stream.undo_handle = file_system::duplicate_handle(stream.fd);
  if (stream.undo_handle == kNoSystemHandle) return last_failure();
  stream.size_before = before;
  stream.mark_in_file = before != info.size;
  OutputUndo undo;
  undo.kind = OutputUndo::Kind::kCutBack;
  undo.output = stream.undo_handle;
  undo.size = before;
  undo.mark = stream.mark_in_file;
  const int failure = watch(stream, undo);
  if (failure != 0) return failure;
  stream.keeping = OutputKeeping::kCutBack;
  return 0;
}

// Writing a file afresh, or one that holds nothing: into a new file that
// replaces it at the close. Until then the file stays as it was, also when
// the program is ended in a way no handler meets. False when no replacement
// can keep the file's identity.
bool write_a_replacement(FileStream& stream, const std::string& name, int& failure) {
  const int fd = file_system::make_replacement(stream.fd, name, stream.replacement);
  if (fd < 0) return false;
  OutputUndo undo;
  undo.kind = OutputUndo::Kind::kRemove;
  undo.made = stream.replacement.file;
  failure = watch(stream, undo);
  if (failure != 0) {
    file_system::close_file(fd);
    file_system::remove_made_file(stream.replacement.file);
    file_system::release_made_file(stream.replacement.file);
    return true;
  }
  stream.target_fd = stream.fd;
  stream.fd = fd;
  stream.keeping = OutputKeeping::kReplace;
  return true;
}

// Writing a file that holds data afresh where a replacement cannot keep its
// identity: in place, after a copy was made that is put back on a failure.
int write_in_place_after_a_copy(FileStream& stream, const std::string& name,
                                const file_system::FileInfo& info) {
  if (!file_system::make_copy(name, info.size, stream.buffer, kStreamBufferSize, stream.copy)) {
    return last_failure();
  }
  int failure = 0;
  stream.undo_handle = file_system::duplicate_handle(stream.fd);
  if (stream.undo_handle == kNoSystemHandle) failure = last_failure();
  OutputUndo undo;
  undo.kind = OutputUndo::Kind::kRestore;
  undo.output = stream.undo_handle;
  undo.made = stream.copy;
  // Watched before the file is emptied: a signal from then on puts the copy back.
  if (failure == 0) failure = watch(stream, undo);
  if (failure == 0 && !file_system::truncate_file(stream.fd, 0)) {
    failure = last_failure();
    unwatch_output(stream.watch_slot);
  }
  if (failure != 0) {
    file_system::remove_made_file(stream.copy);
    file_system::release_made_file(stream.copy);
    return failure;
  }
  stream.keeping = OutputKeeping::kRestore;
  return 0;
}

// Only an append onto data writes in place from the start. Where no
// replacement can be made, a file that holds nothing is written in place too,
// and one that holds data after a copy of it was made.
int choose_keeping(FileStream& stream, const std::string& name, const file_system::FileInfo& info,
                   std::int64_t before) {
  const bool appends =
      stream.mode == OpenMode::kAppendBinary || stream.mode == OpenMode::kAppendText;
  if (appends && before > 0) return keep_in_place(stream, info, before);
  int failure = 0;
  if (write_a_replacement(stream, name, failure)) {
    stream.size_before = before;
    return failure;
  }
  if (before == 0) return keep_in_place(stream, info, before);
  return write_in_place_after_a_copy(stream, name, info);
}

}  // namespace

int set_up_output_keeping(FileStream& stream, const std::string& name,
                          const file_system::FileInfo& info, bool created) {
  stream.created = created;
  stream.keeping = OutputKeeping::kAsWritten;
  stream.size_before = info.size;
  stream.mark_in_file = false;
  stream.touched = false;
  stream.give_back_failure = 0;
  stream.watch_slot = -1;
  stream.undo_handle = kNoSystemHandle;
  stream.replacement = {};
  stream.target_fd = -1;
  stream.copy = {};
  // A FIFO or a device cannot be given back: what reaches it stays.
  if (!info.regular) return 0;
  std::int64_t before = info.size;
  int failure =
      stream.mode == OpenMode::kAppendText ? size_before_append(stream.fd, info.size, before) : 0;
  if (failure == 0) failure = choose_keeping(stream, name, info, before);
  if (failure != 0) {
    file_system::close_handle(stream.undo_handle);
    stream.undo_handle = kNoSystemHandle;
    stream.keeping = OutputKeeping::kAsWritten;
    stream.watch_slot = -1;
  }
  return failure;
}

bool prepare_first_write(FileStream& stream) {
  stream.touched = true;
  note_output_touched(stream.watch_slot);
  if (!stream.mark_in_file) return true;
  // The appended lines take the mark's place.
  if (!file_system::truncate_file(stream.fd, stream.size_before)) {
    stream.failure = last_failure();
    return false;
  }
  stream.mark_in_file = false;
  return true;
}

bool settle_output(FileStream& stream, bool keep) {
  bool ok = true;
  switch (stream.keeping) {
    case OutputKeeping::kAsWritten:
      return true;
    case OutputKeeping::kCutBack:
      // A run that wrote nothing still takes a final 0x1A away, as its first
      // write would have.
      if (keep && stream.mark_in_file &&
          !file_system::truncate_handle(stream.undo_handle, stream.size_before)) {
        stream.failure = last_failure();
        ok = false;
      }
      if (keep && ok) {
        unwatch_output(stream.watch_slot);
      } else {
        give_back(stream);
      }
      break;
    case OutputKeeping::kReplace:
      // Closed first: on Windows the replacing opens the file itself.
      file_system::close_file(stream.target_fd);
      stream.target_fd = -1;
      if (keep) {
        unwatch_output(stream.watch_slot);
        ok = file_system::put_replacement_in_place(stream.replacement);
        if (!ok) stream.failure = last_failure();
      } else {
        give_back(stream);
        file_system::release_made_file(stream.replacement.file);
      }
      break;
    case OutputKeeping::kRestore:
      if (keep) {
        unwatch_output(stream.watch_slot);
        file_system::remove_made_file(stream.copy);
      } else {
        give_back(stream);
      }
      file_system::release_made_file(stream.copy);
      break;
  }
  stream.watch_slot = -1;
  file_system::close_handle(stream.undo_handle);
  stream.undo_handle = kNoSystemHandle;
  return ok;
}

}  // namespace ruzuda

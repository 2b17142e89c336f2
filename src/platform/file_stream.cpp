#include "platform/file_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/file_system.h"
#include "platform/output_keeping.h"
#include "text/file_name.h"
#include "text/line_feeds.h"

namespace ruzuda {
namespace {

// A name whose last part is empty names the folder before its separator.
bool names_folder(const std::string& name) {
  return !name.empty() && file_name_last_part(name) == name.size();
}

// Why no file of that name is to be opened, or 0.
int name_refusal(const std::string& name) {
  if (names_folder(name)) return kFolderNameFailure;
  if (file_system::names_reserved_device(name)) return kDeviceNameFailure;
  return 0;
}

bool is_text(OpenMode mode) {
  return mode == OpenMode::kAppendText || mode == OpenMode::kWriteText;
}

bool is_output(OpenMode mode) {
  return mode != OpenMode::kReadBinary;
}

// The system's reason for the call that just failed, or fallback when it gave none.
int failure_or(int fallback) {
  const int error = file_system::last_error();
  return error != 0 ? error : fallback;
}

// Writes all size bytes, going on after short writes. done tells how many
// reached the file, also when it fails; the stream's failure then says why.
bool write_all(FileStream& stream, const char* data, std::size_t size, std::size_t& done) {
  done = 0;
  if (!stream.touched && size > 0 && !prepare_first_write(stream)) return false;
  while (done < size) {
    const std::ptrdiff_t put = file_system::write_some(stream.fd, data + done, size - done);
    if (put < 0 && file_system::last_error() == EINTR) continue;
    // A write that takes nothing would take nothing again: a failure as well.
    if (put <= 0) {
      stream.failure = put < 0 ? failure_or(EIO) : EIO;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Gives up the units that wait after a failed write: the file is given back
// when the stream is closed, and an output that cannot be (a FIFO, a device)
// keeps what reached it.
void give_up_waiting_units(FileStream& stream) {
  stream.end = 0;
  stream.units = 0;
  stream.error = true;
}

// memchr finds the one line feed of a typical line far faster than a byte loop.
std::size_t count_line_feeds(const char* data, std::size_t size) {
  std::size_t count = 0;
  const char* const stop = data + size;
  while (const void* lf = std::memchr(data, '\n', static_cast<std::size_t>(stop - data))) {
    ++count;
    data = static_cast<const char*>(lf) + 1;
  }
  return count;
}

}  // namespace

namespace {

// Hands a unit larger than the buffer to the file; the buffer is empty. A text
// unit not yet in its stored form goes through the buffer in translated pieces.
void write_large_unit(FileStream& stream, const char* data, std::size_t size, bool stored_form) {
  std::size_t done = 0;
  if (!is_text(stream.mode) || stored_form) {
    if (!write_all(stream, data, size, done)) {
      give_up_waiting_units(stream);
      return;
    }
    ++stream.units_stored;
    return;
  }
  // Whole only once its last piece is written, each LF stored as CR LF. Half
  // a buffer of input never translates to more than a whole buffer.
  const std::size_t piece = kStreamBufferSize / 2;
  for (std::size_t taken = 0; taken < size; taken += piece) {
    const std::size_t length = std::min(piece, size - taken);
    const std::size_t bytes = copy_with_crlf(data + taken, length, stream.buffer);
    if (!write_all(stream, stream.buffer, bytes, done)) {
      give_up_waiting_units(stream);
      return;
    }
  }
  ++stream.units_stored;
}

// Reads what one read gives, up to size bytes, into data, adding it to done.
// False at the end of the file (eof set) or on a failed read (error set).
bool read_into(FileStream& stream, char* data, std::size_t size, std::size_t& done) {
  if (stream.eof || stream.error) return false;
  const std::ptrdiff_t got = file_system::read_some(stream.fd, data, size);
  if (got < 0) {
    stream.error = true;
    stream.failure = failure_or(EIO);
    return false;
  }
  if (got == 0) {
    stream.eof = true;
    return false;
  }
  done += static_cast<std::size_t>(got);
  return true;
}

// Fills the empty input buffer with what one read gives. False at the end of
// the file (eof set) or on a failed read (error set).
bool refill(FileStream& stream) {
  stream.begin = 0;
  stream.end = 0;
  return read_into(stream, stream.buffer, kStreamBufferSize, stream.end);
}

// The units among the first count of ends that hold a byte: an empty unit
// is no unit, as stream_write takes none.
std::size_t nonempty_units(const std::size_t* ends, std::size_t count, std::size_t base) {
  std::size_t units = 0;
  for (std::size_t k = 0; k < count; base = ends[k], ++k) {
    if (ends[k] != base) ++units;
  }
  return units;
}

// Hands the file the units waiting in the buffer and then units more that lie
// in span, unit k of them ending ends[k] - base bytes into it. On a failure the
// whole units that reached the file are counted, as stream_flush counts them.
void flush_with(FileStream& stream, const char* span, const std::size_t* ends, std::size_t units,
                std::size_t base) {
  const std::size_t span_size = units == 0 ? 0 : ends[units - 1] - base;
  std::size_t done = 0;
  std::size_t span_done = 0;
  const bool buffer_written = stream.end == 0 || write_all(stream, stream.buffer, stream.end, done);
  if (buffer_written && (span_size == 0 || write_all(stream, span, span_size, span_done))) {
    stream.units_stored += stream.units + nonempty_units(ends, units, base);
    stream.end = 0;
    stream.units = 0;
    return;
  }
  if (!buffer_written) {
    const std::uint32_t* const first = stream.unit_ends.get();
    const std::uint32_t* const after = std::upper_bound(first, first + stream.units, done);
    stream.units_stored += static_cast<std::uint64_t>(after - first);
  } else {
    const std::size_t* const after = std::upper_bound(ends, ends + units, base + span_done);
    stream.units_stored +=
        stream.units + nonempty_units(ends, static_cast<std::size_t>(after - ends), base);
  }
  give_up_waiting_units(stream);
}

// Writes count units already in their stored form, lying back to back from
// bytes, as stream_write_stored_units promises.
std::size_t write_stored_units(FileStream& stream, const char* bytes, const std::size_t* ends,
                               std::size_t count) {
  // Units first .. k - 1 wait in data, from base on, behind those in the
  // buffer; the flushes fall where unit by unit they would.
  std::size_t first = 0;
  std::size_t base = 0;
  std::size_t waiting_units = 0;
  std::size_t start = 0;
  for (std::size_t k = 0; k < count; start = ends[k], ++k) {
    const std::size_t size = ends[k] - start;
    if (size == 0) continue;
    const std::size_t waiting = stream.end + (start - base);
    if (size > kStreamBufferSize) {
      flush_with(stream, bytes + base, ends + first, k - first, base);
      if (stream.error) return k;
      write_large_unit(stream, bytes + start, size, true);
      if (stream.error) return k;
      first = k + 1;
      base = ends[k];
      waiting_units = 0;
      continue;
    }
    if (size > kStreamBufferSize - waiting || stream.units + waiting_units == kMaxWaitingUnits) {
      flush_with(stream, bytes + base, ends + first, k - first, base);
      if (stream.error) return k;
      first = k;
      base = start;
      waiting_units = 0;
    }
    ++waiting_units;
  }
  std::memcpy(stream.buffer + stream.end, bytes + base, start - base);
  std::size_t previous = base;
  for (std::size_t k = first; k < count; ++k) {
    if (ends[k] == previous) continue;
    stream.unit_ends[stream.units++] = static_cast<std::uint32_t>(stream.end + ends[k] - base);
    previous = ends[k];
  }
  stream.end += start - base;
  return count;
}

// The buffer, and for an output the table of unit ends, had once for all the
// opens of the stream. False when there is not the memory for them.
bool have_buffers(FileStream& stream, bool output) {
  if (stream.buffer == nullptr) {
    if (!allocate_page_aligned(stream.storage, kStreamBufferSize)) return false;
    stream.buffer = reinterpret_cast<char*>(stream.storage.data);
  }
  if (output && !stream.unit_ends) {
    stream.unit_ends.reset(new (std::nothrow) std::uint32_t[kMaxWaitingUnits]);
    if (!stream.unit_ends) return false;
  }
  return true;
}

}  // namespace

const std::string& file_name_to_open(std::string& name) {
  if (names_folder(name) || file_system::names_character_device(name)) return name;
  return complete_file_name(name);
}

bool stream_open(FileStream& stream, const std::string& name, OpenMode mode,
                 const FileStream* distinct_from) {
  if (stream_is_open(stream)) stream_close(stream);
  stream.error = false;
  stream.eof = false;
  stream.begin = 0;
  stream.end = 0;
  stream.units = 0;
  stream.units_stored = 0;
  stream.failure = 0;
  stream.mode = mode;
  stream.keeping = OutputKeeping::kAsWritten;
  stream.created = false;
  // A NUL inside the name would make open() see another, shorter name.
  if (name.find('\0') != std::string::npos) {
    stream.failure = EINVAL;
    return false;
  }
  // An output open would create a file of that name, or wait for the device.
  stream.failure = name_refusal(name);
  if (stream.failure != 0) return false;

  // The memory comes first: a file that was created, or set up to be
  // replaced, and then could not be worked with would be changed for nothing.
  if (!have_buffers(stream, is_output(mode))) {
    stream.failure = kNoMemoryFailure;
    return false;
  }

  bool created = false;
  int fd = file_system::open_file(name, mode, created);
  if (fd < 0) {
    stream.failure = failure_or(EIO);
    return false;
  }
  file_system::FileInfo info;
  int failure = file_system::file_info(fd, info) ? 0 : failure_or(EIO);
  if (failure == 0 && distinct_from != nullptr && stream_is_open(*distinct_from)) {
    bool same = true;
    // A replacement is no file of the user's: the file it replaces is the one.
    const int other = distinct_from->target_fd >= 0 ? distinct_from->target_fd : distinct_from->fd;
    if (!file_system::same_file(fd, other, same)) {
      failure = failure_or(EIO);
    } else if (same) {
      failure = kSameFileFailure;
    }
  }
  if (failure != 0) {
    file_system::close_file(fd);
    stream.failure = failure;
    return false;
  }
  stream.fd = fd;
  stream.regular = info.regular;
  if (is_output(mode)) {
    failure = set_up_output_keeping(stream, name, info, created);
    if (failure != 0) {
      file_system::close_file(stream.fd);
      stream.fd = -1;
      stream.failure = failure;
      return false;
    }
  }
  return true;
}

bool stream_refuse_standard_stream(FileStream& stream, const std::string& name) {
  const StandardStream shared = standard_stream_of(name);
  if (shared == StandardStream::kNone) return false;
  if (stream_is_open(stream)) stream_close(stream);
  switch (shared) {
    case StandardStream::kError:
      stream.failure = kStandardErrorFailure;
      break;
    case StandardStream::kOutput:
      stream.failure = kStandardOutputFailure;
      break;
    case StandardStream::kInput:
    case StandardStream::kNone:
      stream.failure = kStandardInputFailure;
      break;
  }
  return true;
}

bool stream_refuse_name(FileStream& stream, const std::string& name) {
  const int refusal = name_refusal(name);
  if (refusal == 0) return false;
  if (stream_is_open(stream)) stream_close(stream);
  stream.failure = refusal;
  return true;
}

bool stream_reserve(FileStream& stream, OpenMode mode) {
  if (have_buffers(stream, is_output(mode))) return true;
  stream.failure = kNoMemoryFailure;
  return false;
}

bool stream_is_open(const FileStream& stream) {
  return stream.fd >= 0;
}

std::int64_t stream_length(const FileStream& stream) {
  file_system::FileInfo info;
  if (!stream_is_open(stream) || !file_system::file_info(stream.fd, info)) return -1;
  // A final 0x1A that goes before the first write is no part of the file.
  return stream.mark_in_file ? info.size - 1 : info.size;
}

std::size_t stream_read(FileStream& stream, void* data, std::size_t size) {
  if (!stream_is_open(stream) || is_output(stream.mode)) {
    stream.error = true;
    stream.failure = EBADF;
    return 0;
  }
  char* out = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    // A request of a buffer or more is read straight into its place: copying
    // it through the buffer would only add a pass over every byte.
    if (stream.begin == stream.end && size - done >= kStreamBufferSize) {
      if (!read_into(stream, out + done, size - done, done)) break;
      continue;
    }
    if (stream.begin == stream.end && !refill(stream)) break;
    const std::size_t take = std::min(size - done, stream.end - stream.begin);
    std::memcpy(out + done, stream.buffer + stream.begin, take);
    stream.begin += take;
    done += take;
  }
  return done;
}

bool stream_probe(FileStream& stream) {
  if (!stream_is_open(stream) || is_output(stream.mode)) {
    stream.error = true;
    stream.failure = EBADF;
    return false;
  }
  if (stream.begin == stream.end) refill(stream);
  return !stream.error;
}

bool stream_peek(FileStream& stream, std::size_t want, const unsigned char*& data,
                 std::size_t& size, bool& whole) {
  if (!stream_probe(stream)) return false;
  // A plain file is all held when the reads have reached its length; any
  // other ends only where a read finds its end.
  const auto all_held = [&stream] {
    return stream.eof ||
           (stream.regular && file_system::file_position(stream.fd) == stream_length(stream));
  };
  // Each read goes on where the bytes held end, as long as the buffer has room.
  while (stream.end - stream.begin < want && stream.end < kStreamBufferSize && !all_held()) {
    const std::size_t room = kStreamBufferSize - stream.end;
    if (!read_into(stream, stream.buffer + stream.end, room, stream.end)) break;
  }
  if (stream.error) return false;
  data = reinterpret_cast<const unsigned char*>(stream.buffer + stream.begin);
  size = stream.end - stream.begin;
  whole = all_held();
  return true;
}

std::int64_t stream_position(const FileStream& stream) {
  if (!stream_is_open(stream) || is_output(stream.mode)) return -1;
  const std::int64_t place = file_system::file_position(stream.fd);
  if (place < 0) return -1;
  return place - static_cast<std::int64_t>(stream.end - stream.begin);
}

std::size_t stream_read_at(const FileStream& stream, std::int64_t position, void* data,
                           std::size_t size, int& failure) {
  char* out = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    int reason = 0;
    const std::ptrdiff_t got = file_system::read_some_at(
        stream.fd, out + done, size - done, position + static_cast<std::int64_t>(done), reason);
    if (got < 0) {
      failure = reason != 0 ? reason : EIO;
      break;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void stream_resume_at(FileStream& stream, std::int64_t position, bool at_end, int failure) {
  stream.begin = 0;
  stream.end = 0;
  if (at_end) stream.eof = true;
  if (failure != 0) {
    stream.error = true;
    stream.failure = failure;
  }
  if (!file_system::set_file_position(stream.fd, position) && !stream.error) {
    stream.error = true;
    stream.failure = failure_or(EIO);
  }
}

std::size_t stream_read_some(FileStream& stream, void* data, std::size_t size) {
  if (!stream_is_open(stream) || is_output(stream.mode)) {
    stream.error = true;
    stream.failure = EBADF;
    return 0;
  }
  if (size == 0) return 0;
  if (stream.begin < stream.end) {
    const std::size_t take = std::min(size, stream.end - stream.begin);
    std::memcpy(data, stream.buffer + stream.begin, take);
    stream.begin += take;
    return take;
  }
  std::size_t done = 0;
  read_into(stream, static_cast<char*>(data), size, done);
  return done;
}

bool stream_reserve_block(FileStream& stream, std::size_t capacity) {
  if (stream.block_capacity >= capacity) return true;
  stream.block.reset(new (std::nothrow) char[capacity]);
  if (!stream.block) {
    stream.block_capacity = 0;
    stream.error = true;
    stream.failure = kNoMemoryFailure;
    return false;
  }
  stream.block_capacity = capacity;
  return true;
}

char* stream_block(FileStream& stream) {
  return stream.block.get();
}

void stream_write(FileStream& stream, const void* data, std::size_t size) {
  if (!stream_is_open(stream) || !is_output(stream.mode)) {
    stream.error = true;
    stream.failure = EBADF;
    return;
  }
  if (stream.error || size == 0) return;
  const char* bytes = static_cast<const char*>(data);
  std::size_t stored = size;
  if (is_text(stream.mode)) stored += count_line_feeds(bytes, size);

  if (stored > kStreamBufferSize) {
    stream_flush(stream);
    if (!stream.error) write_large_unit(stream, bytes, size, false);
    return;
  }
  if (stored > kStreamBufferSize - stream.end || stream.units == kMaxWaitingUnits) {
    stream_flush(stream);
    if (stream.error) return;
  }
  char* out = stream.buffer + stream.end;
  if (is_text(stream.mode)) {
    copy_with_crlf(bytes, size, out);
  } else {
    std::memcpy(out, bytes, size);
  }
  stream.end += stored;
  stream.unit_ends[stream.units++] = static_cast<std::uint32_t>(stream.end);
}

std::size_t stream_write_stored_units(FileStream& stream, const void* data, const std::size_t* ends,
                                      std::size_t count) {
  if (!stream_is_open(stream) || !is_output(stream.mode)) {
    stream.error = true;
    stream.failure = EBADF;
    return 0;
  }
  if (stream.error) return 0;
  return write_stored_units(stream, static_cast<const char*>(data), ends, count);
}

void stream_flush(FileStream& stream) {
  if (!stream_is_open(stream) || !is_output(stream.mode) || stream.end == 0) return;
  std::size_t done = 0;
  if (write_all(stream, stream.buffer, stream.end, done)) {
    stream.units_stored += stream.units;
    stream.end = 0;
    stream.units = 0;
    return;
  }
  // The units that reached the file whole are counted; the torn one is not.
  const std::uint32_t* const first = stream.unit_ends.get();
  const std::uint32_t* const after = std::upper_bound(first, first + stream.units, done);
  stream.units_stored += static_cast<std::uint64_t>(after - first);
  give_up_waiting_units(stream);
}

char* stream_unit_room(FileStream& stream, std::size_t& bytes, std::size_t& units) {
  bytes = 0;
  units = 0;
  if (!stream_is_open(stream) || !is_output(stream.mode) || stream.error) return stream.buffer;
  bytes = kStreamBufferSize - stream.end;
  units = kMaxWaitingUnits - stream.units;
  return stream.buffer + stream.end;
}

void stream_add_units(FileStream& stream, const std::size_t* ends, std::size_t count) {
  std::size_t previous = 0;
  for (std::size_t k = 0; k < count; ++k) {
    // An empty unit is no unit, as stream_write takes none.
    if (ends[k] == previous) continue;
    stream.unit_ends[stream.units++] = static_cast<std::uint32_t>(stream.end + ends[k]);
    previous = ends[k];
  }
  if (count > 0) stream.end += ends[count - 1];
}

bool stream_is_regular_file(const FileStream& stream) {
  return stream_is_open(stream) && stream.regular;
}

bool stream_error(const FileStream& stream) {
  return stream.error;
}

bool stream_eof(const FileStream& stream) {
  return stream.eof;
}

int stream_failure(const FileStream& stream) {
  return stream.failure;
}

std::uint64_t stream_units_stored(const FileStream& stream) {
  return stream.units_stored;
}

bool stream_close(FileStream& stream) {
  if (!stream_is_open(stream)) return true;
  bool ok = true;
  if (is_output(stream.mode)) {
    stream_flush(stream);
    // Units refused after an earlier failure never reached the file either.
    ok = !stream.error;
  }
  if (!file_system::close_file(stream.fd)) {
    // An earlier failure is the first cause and stays the one given.
    if (stream.failure == 0) stream.failure = failure_or(EIO);
    ok = false;
  }
  stream.fd = -1;
  stream.begin = 0;
  stream.end = 0;
  stream.units = 0;
  if (is_output(stream.mode)) ok = settle_output(stream, ok) && ok;
  return ok;
}

void stream_discard(FileStream& stream) {
  if (!stream_is_open(stream)) return;
  if (!stream_gives_back(stream)) {
    stream_close(stream);
    return;
  }
  // Nothing waiting matters: the file is given back as it was.
  file_system::close_file(stream.fd);
  stream.fd = -1;
  stream.begin = 0;
  stream.end = 0;
  stream.units = 0;
  settle_output(stream, false);
}

bool stream_gives_back(const FileStream& stream) {
  return is_output(stream.mode) && stream.keeping != OutputKeeping::kAsWritten;
}

int stream_give_back_failure(const FileStream& stream) {
  return stream.give_back_failure;
}

}  // namespace ruzuda

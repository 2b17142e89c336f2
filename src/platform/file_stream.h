#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/made_file.h"
#include "platform/memory.h"

namespace ruzuda {

// The five ways a file is opened, named after their stdio mode strings.
enum class OpenMode {
  kReadBinary,    // "rb": must exist; bytes arrive exactly as stored
  kAppendBinary,  // "a+b": created when missing; every write goes to the end
  kAppendText,    // "a+t": as "a+b"; each LF written is stored as CR LF, and a
                  //        final 0x1A of an existing file goes before the first write
  kWriteText,     // "wt": created or replaced; each LF written is stored as CR LF
  kWriteBinary,   // "wb": created or replaced
};

// How an output stream gives its file back when what was written is not kept.
enum class OutputKeeping : std::uint8_t {
  kAsWritten,  // not a plain file (a FIFO, a device): what was written stays
  kCutBack,    // written in place: cut back to its old size, a final 0x1A put back
  kReplace,    // written into a new file, which replaces it only when kept
  kRestore,    // written in place after a copy was made, which is put back
};

// A buffered file stream with stdio's error and end-of-file indicators, made for
// whole records: an output stream hands the file only whole units (each write
// call is one unit, a record or a line). What an output stream writes into a
// plain file is the file's only once the stream is closed with success: until
// then, and after a failed write or close, or when it is discarded or a signal
// ends the program, the file holds exactly the bytes it held before the open
// (a file the open created stays, empty). So only an append onto data writes
// into the file itself; a write mode, or an append onto a file that holds
// nothing, writes into a new file beside it, which takes its place at the
// close.
struct FileStream {
  int fd = -1;
  OpenMode mode = OpenMode::kReadBinary;
  bool error = false;
  bool eof = false;
  int failure = 0;       // why the last operation failed: the system's error number,
                         // kSameFileFailure, or 0 while nothing failed
  bool regular = false;  // a plain file, not a pipe, FIFO or device
  // had at the first open, reused for the whole run
  PageAlignedBytes storage;
  char* buffer = nullptr;  // the kStreamBufferSize bytes of storage
  std::size_t begin = 0;   // input: next unread byte in buffer
  std::size_t end = 0;     // input: bytes held; output: bytes waiting
  // input: the reader's own block, block_capacity bytes, had once
  std::unique_ptr<char[]> block;
  std::size_t block_capacity = 0;
  // output: where each waiting unit ends in buffer, so that a flush cut short
  // counts the whole units that reached the file; had at the first open
  std::unique_ptr<std::uint32_t[]> unit_ends;
  std::size_t units = 0;           // output: units waiting in buffer
  std::uint64_t units_stored = 0;  // output: whole units that reached the file
  // output: what the file was before the open, and how it is given back
  bool created = false;  // the open made the file
  OutputKeeping keeping = OutputKeeping::kAsWritten;
  std::int64_t size_before = 0;  // its size, a final 0x1A of a text mode left out
  bool mark_in_file = false;     // that 0x1A is still there, taken away at the first write
  bool touched = false;          // the file has been written to
  int give_back_failure = 0;     // why giving it back failed, if it did
  int watch_slot = -1;           // where the termination handler finds how to give it back
  SystemHandle undo_handle = kNoSystemHandle;  // kCutBack, kRestore: the file, for the undo
  Replacement replacement;                     // kReplace
  int target_fd = -1;  // kReplace: the file replaced, held open for the same-file checks
  MadeFile copy;       // kRestore
};

// The failure of an open refused because the file is the one distinct_from
// holds open.
inline constexpr int kSameFileFailure = -1;
// The failures of an open refused because the file is the program's standard
// output, standard input or standard error.
inline constexpr int kStandardOutputFailure = -2;
inline constexpr int kStandardInputFailure = -3;
inline constexpr int kStandardErrorFailure = -4;
// The failure of an open or a read that could not have the memory it needs.
// An open fails so before the file is opened, let alone changed.
inline constexpr int kNoMemoryFailure = -5;
// The failures of an open refused, before anything is opened or created,
// because the name ends in a directory separator (it names a folder), or
// because it names a device that Windows opens in every folder
// (file_system.h: names_reserved_device).
inline constexpr int kFolderNameFailure = -6;
inline constexpr int kDeviceNameFailure = -7;

inline constexpr std::size_t kStreamBufferSize = std::size_t{1} << 20;

// The name to open for a file name stored in a data file, where names are
// Shift_JIS. Where the system takes names as bytes they are opened as they are;
// on Windows they are decoded from code page 932 into the program's own name
// encoding, UTF-8.
std::string file_name_from_shift_jis(std::string_view sjis_name);

// Where the last part of a file name begins: right after its last directory
// separator (a slash, and on Windows a backslash too), 0 when it has none.
std::size_t file_name_last_part(std::string_view name);

// The name to open for a file name given by the person or a data file,
// completed in place with ".DAT" when it holds no period (complete_file_name),
// except for a name that ends in a directory separator, which names a folder
// and which stream_open refuses, and a character device named by its full path
// (/dev/null), which no one means with ".DAT" after it.
const std::string& file_name_to_open(std::string& name);

// Opens name in mode. When distinct_from is an open stream on the same file
// (same device and inode: the same name twice, a hard or symbolic link), the
// open fails before the file is changed in any way. A name that ends in a
// directory separator, or names a device that Windows opens in every folder
// (CON, AUX, COM1, ...; not NUL), is refused before anything is opened or
// created. Returns false on failure, leaving the stream closed.
bool stream_open(FileStream& stream, const std::string& name, OpenMode mode,
                 const FileStream* distinct_from = nullptr);

// Which standard stream, if any, is the file of that name (same device and
// inode; standard error first, then output, then input, so that a file that
// is both standard error and output is told as standard error). A character
// device never counts: a terminal or /dev/null serves as console and as a file
// at once without harm.
enum class StandardStream { kNone, kInput, kOutput, kError };
StandardStream standard_stream_of(const std::string& name);

// True when name is standard output, input or error (as standard_stream_of
// tells): the stream is then left closed, with kStandardOutputFailure,
// kStandardInputFailure or kStandardErrorFailure as its failure, and nothing
// has been opened.
bool stream_refuse_standard_stream(FileStream& stream, const std::string& name);

// True when stream_open would refuse name before it opens anything (it names a
// folder, or a device that Windows opens in every folder): the stream is then
// left closed, with kFolderNameFailure or kDeviceNameFailure as its failure.
// So a run can refuse every name it was given before any open creates a file.
bool stream_refuse_name(FileStream& stream, const std::string& name);

// Has the buffers that an open in mode takes, so that the open later asks for
// no more memory. False, with kNoMemoryFailure as the stream's failure, when
// there is not that much memory.
bool stream_reserve(FileStream& stream, OpenMode mode);

bool stream_is_open(const FileStream& stream);

// The length in bytes of the open file (without a final 0x1A that an append in
// text mode takes away); -1 when the stream is not open.
std::int64_t stream_length(const FileStream& stream);

// Reads up to size bytes, as fread of size items of one byte: a short count sets
// eof (end of file) or error (a failed read).
std::size_t stream_read(FileStream& stream, void* data, std::size_t size);

// Makes sure that an input stream can be read at all, without taking anything
// from it: when nothing is held, one read fills the buffer, and the bytes it
// brought are the first that the next read gives. False when that read failed
// (error set, with its reason); meeting the end of the file is a success.
bool stream_probe(FileStream& stream);

// What an input stream holds of the file before anything is taken from it:
// at least want bytes (up to kStreamBufferSize), or all of the file when it is
// shorter; the reads that fill the buffer wait as any read does. whole says
// that no byte of the file follows them. The next read gives them first.
// False when a read failed (error set, with its reason).
bool stream_peek(FileStream& stream, std::size_t want, const unsigned char*& data,
                 std::size_t& size, bool& whole);

// Reading parts of a plain file on several threads at once, each part where a
// read with stream_read would find it. Where in the file the next unread byte
// of an input stream lies; -1 when that cannot be told (not an input stream,
// or a file without places, such as a pipe).
std::int64_t stream_position(const FileStream& stream);

// Reads up to size bytes from position in the file, straight into data,
// leaving the stream's buffer and indicators as they are, so that threads may
// read from one stream so at once while nothing else uses it. Where
// stream_read would go on is unsettled until stream_resume_at sets it (on
// Windows these reads move the file's place). A count short of size means the
// end of the file, or a failed read when failure has been set to its reason
// (else failure is left as it is).
std::size_t stream_read_at(const FileStream& stream, std::int64_t position, void* data,
                           std::size_t size, int& failure);

// After reads with stream_read_at: the stream reads on from position, and its
// indicators are set as stream_read would have left them after reading up to
// there: eof when at_end, error with failure as its reason when failure is not
// 0.
void stream_resume_at(FileStream& stream, std::int64_t position, bool at_end, int failure);

// Reads what one read gives, up to size bytes: first what the buffer holds,
// else straight into data, so that a reader of large blocks has every byte
// copied once. Returns the count; 0 with eof set at the end of the file, or
// with error set (and its reason) when the read failed. A pipe or a FIFO gives
// what its writer has written, without waiting for more.
std::size_t stream_read_some(FileStream& stream, void* data, std::size_t size);

// Has a block of capacity bytes for the reader of the stream, once for the
// stream's life, so that reading never asks for memory on the way. False,
// with error set and kNoMemoryFailure as its reason, when there is not that
// much memory.
bool stream_reserve_block(FileStream& stream, std::size_t capacity);

// The reader's block (stream_reserve_block); null while there is none.
char* stream_block(FileStream& stream);

// Writes one whole unit. In the text modes each LF is stored as CR LF.
void stream_write(FileStream& stream, const void* data, std::size_t size);

// Writes count whole units lying back to back from data, unit k ending ends[k]
// bytes after data, each already in the form the file stores it: in the text
// modes each LF already as CR LF (as copy_with_crlf stores them), so that nothing
// is translated again. The file gets the same bytes in the same flushes, the
// same unit is the first refused, and the units counted as stored after a
// failure are exactly those count calls of stream_write would count for the
// units before their translation. The units of a flush go to the file
// straight from data, without a copy; those still waiting at the end are
// copied into the buffer, so data may be reused at once. Returns the units
// taken before the error indicator was set: count when it was not.
std::size_t stream_write_stored_units(FileStream& stream, const void* data, const std::size_t* ends,
                                      std::size_t count);

// Units may also be written straight into the buffer, already in their
// stored form: where the buffer's free room begins, and in bytes and units
// how much it takes before a flush is due. With no room for the next unit,
// stream_flush makes it, as stream_write would before that unit. No room at
// all once the error indicator is set.
char* stream_unit_room(FileStream& stream, std::size_t& bytes, std::size_t& units);

// count units now lying in that room, unit k ending ends[k] bytes after its
// start, within the bytes and units the room had: they wait in the buffer
// as count calls of stream_write would have left them.
void stream_add_units(FileStream& stream, const std::size_t* ends, std::size_t count);

// How many units at most wait in an output stream's buffer: a unit written
// beyond them is flushed first, with those before it.
inline constexpr std::size_t kMaxWaitingUnits = kStreamBufferSize / 32;

// Hands the buffered units to the file.
void stream_flush(FileStream& stream);

// True for an open plain file: a read from it never waits for a writer.
bool stream_is_regular_file(const FileStream& stream);

bool stream_error(const FileStream& stream);
bool stream_eof(const FileStream& stream);

// Why the last open, read, write or close failed: the system's error number
// (errno), kSameFileFailure, or 0 when nothing failed. Kept after the close.
int stream_failure(const FileStream& stream);

// The whole units written through an output stream since its open that the
// file holds: those cut back after a failure are not counted.
std::uint64_t stream_units_stored(const FileStream& stream);

// Flushes and closes. An output is then kept: a replacement takes the place of
// the file it replaces. False when the last data could not be written, or the
// close or the replacing failed; the output is then given back as it was.
// Closing a stream that is not open does nothing and succeeds.
bool stream_close(FileStream& stream);

// Closes an output without keeping it: the file is given back as it was before
// the open, and nothing written to it stays. An output that is not a plain file
// cannot be given back: it is flushed and closed as stream_close does. An input
// is closed.
void stream_discard(FileStream& stream);

// True for an output whose file a failed run gives back as it was (a plain
// file); false for one that keeps what was written (a FIFO, a device).
bool stream_gives_back(const FileStream& stream);

// Why an output that was to be given back could not be (the file could not be
// cut back, or a copy not put back): the system's error number; 0 when it was,
// or when nothing was to be given back.
int stream_give_back_failure(const FileStream& stream);

}  // namespace ruzuda

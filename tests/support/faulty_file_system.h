#pragma once

// The file system seam of the platform layer (platform/file_system.h) in a
// version that fails the calls a test chooses, as SQLite's test VFS fails the
// Nth read, write or sync. Every call goes on to the system's own; a fault
// armed for the nth call from now on of one kind changes that call alone.
// Linked only into test programs, over a build of the platform layer of
// their own.

#include <cstddef>

namespace ruzuda::test {

// The calls of the seam that a fault can meet.
enum class FileCall {
  kOpen,
  kRead,    // read_some: a stream's refill
  kReadAt,  // read_some_at: a piece read on a thread of its own
  kWrite,
  kClose,
  kTruncate,         // truncate_file: of a stream's descriptor
  kTruncateHandle,   // truncate_handle: by the undo
  kWriteAt,          // write_at: by the undo
  kReadCopy,         // read_at: by the undo, from a copy
  kRemoveMade,       // remove_made_file
  kMakeReplacement,  // make_replacement
  kPutInPlace,       // put_replacement_in_place
  kMakeCopy,         // make_copy
  kCount
};

enum class Fault {
  kFail,    // the call fails with error and does nothing (a close still closes)
  kShort,   // a write moves at most bytes bytes
  kSignal,  // a write moves half of what it is given, then signal_number is raised
};

struct FaultPlan {
  FileCall call;
  unsigned nth = 1;  // the nth call of its kind after arming, from 1
  Fault fault = Fault::kFail;
  int error = 5;  // EIO: the reason of a failure, as errno numbers it
  std::size_t bytes = 0;
  int signal_number = 0;
  bool every = false;  // every call from the nth on, not that one alone
};

// One plan at a time per kind of call; arming again replaces it.
void arm_fault(const FaultPlan& plan);
void disarm_faults();

// The calls of that kind since the last disarm_faults.
unsigned calls_of(FileCall call);

}  // namespace ruzuda::test

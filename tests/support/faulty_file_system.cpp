// The file system seam that fails the calls a test chooses. The system's own
// seam (platform/posix or platform/win file_system.cpp) is compiled into the
// test build with file_system defined as system_file_system; this one is
// file_system, and forwards each call there unless a fault is armed for it.
// What a signal handler calls here reads only lock-free atomics and the
// thread's own reason, so the undo of the termination handler goes through it
// as well.
#include "support/faulty_file_system.h"

#include <csignal>

#include "platform/file_system.h"
// The system's calls, declared once more under their name in this build.
#undef RUZUDA_PLATFORM_FILE_SYSTEM_H
#define file_system system_file_system
#include "platform/file_system.h"
#undef file_system

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace ruzuda {
namespace {

using test::Fault;
using test::FaultPlan;
using test::FileCall;

constexpr std::size_t kCalls = static_cast<std::size_t>(FileCall::kCount);

struct Armed {
  std::atomic<bool> armed{false};
  std::atomic<unsigned> at{0};  // the call count at which the fault comes
  std::atomic<bool> every{false};
  std::atomic<int> fault{0};
  std::atomic<int> error{0};
  std::atomic<std::size_t> bytes{0};
  std::atomic<int> signal_number{0};
};
Armed g_armed[kCalls];
std::atomic<unsigned> g_calls[kCalls];

// The reason a faulted call gave, which last_error reports in place of the
// system's until the next call of this seam.
thread_local int t_injected = 0;

// Counts the call; the plan of its fault when this is its turn, else null.
const Armed* fault_for(FileCall call) {
  t_injected = 0;
  const auto k = static_cast<std::size_t>(call);
  const unsigned count = g_calls[k].fetch_add(1) + 1;
  const Armed& armed = g_armed[k];
  if (!armed.armed.load()) return nullptr;
  const unsigned at = armed.at.load();
  return count == at || (armed.every.load() && count > at) ? &armed : nullptr;
}

bool fail_with(const Armed& armed) {
  t_injected = armed.error.load();
  errno = t_injected;
  return false;
}

}  // namespace

namespace test {

void arm_fault(const FaultPlan& plan) {
  const auto k = static_cast<std::size_t>(plan.call);
  Armed& armed = g_armed[k];
  armed.armed.store(false);
  armed.at.store(g_calls[k].load() + plan.nth);
  armed.every.store(plan.every);
  armed.fault.store(static_cast<int>(plan.fault));
  armed.error.store(plan.error);
  armed.bytes.store(plan.bytes);
  armed.signal_number.store(plan.signal_number);
  armed.armed.store(true);
}

void disarm_faults() {
  for (std::size_t k = 0; k < kCalls; ++k) {
    g_armed[k].armed.store(false);
    g_calls[k].store(0);
  }
}

unsigned calls_of(FileCall call) {
  return g_calls[static_cast<std::size_t>(call)].load();
}

}  // namespace test

namespace file_system {

int open_file(const std::string& name, OpenMode mode, bool& created) {
  if (const Armed* armed = fault_for(FileCall::kOpen)) {
    created = false;
    fail_with(*armed);
    return -1;
  }
  return system_file_system::open_file(name, mode, created);
}

bool file_info(int fd, FileInfo& info) {
  system_file_system::FileInfo system;
  if (!system_file_system::file_info(fd, system)) return false;
  info.regular = system.regular;
  info.size = system.size;
  return true;
}

bool names_reserved_device(std::string_view name) {
  return system_file_system::names_reserved_device(name);
}

bool names_character_device(const std::string& name) {
  return system_file_system::names_character_device(name);
}

bool same_file(int fd, int other_fd, bool& same) {
  return system_file_system::same_file(fd, other_fd, same);
}

std::ptrdiff_t read_some_at(int fd, void* data, std::size_t size, std::int64_t offset,
                            int& failure) {
  if (const Armed* armed = fault_for(FileCall::kReadAt)) {
    fail_with(*armed);
    failure = armed->error.load();
    return -1;
  }
  return system_file_system::read_some_at(fd, data, size, offset, failure);
}

std::int64_t file_position(int fd) {
  return system_file_system::file_position(fd);
}

bool set_file_position(int fd, std::int64_t offset) {
  return system_file_system::set_file_position(fd, offset);
}

bool truncate_file(int fd, std::int64_t size) {
  if (const Armed* armed = fault_for(FileCall::kTruncate)) return fail_with(*armed);
  return system_file_system::truncate_file(fd, size);
}

std::ptrdiff_t read_some(int fd, void* data, std::size_t size) {
  if (const Armed* armed = fault_for(FileCall::kRead)) {
    fail_with(*armed);
    return -1;
  }
  return system_file_system::read_some(fd, data, size);
}

std::ptrdiff_t write_some(int fd, const void* data, std::size_t size) {
  const Armed* armed = fault_for(FileCall::kWrite);
  if (armed == nullptr) return system_file_system::write_some(fd, data, size);
  switch (static_cast<Fault>(armed->fault.load())) {
    case Fault::kFail:
      fail_with(*armed);
      return -1;
    case Fault::kShort:
      return system_file_system::write_some(fd, data, std::min(size, armed->bytes.load()));
    case Fault::kSignal:
      break;
  }
  // A signal that comes while a write is under way finds it ended: the
  // bytes moved stay moved.
  const std::ptrdiff_t put = system_file_system::write_some(fd, data, size / 2);
  std::raise(armed->signal_number.load());
  return put;
}

bool close_file(int fd) {
  const Armed* armed = fault_for(FileCall::kClose);
  const bool closed = system_file_system::close_file(fd);
  return armed != nullptr ? fail_with(*armed) : closed;
}

int last_error() {
  return t_injected != 0 ? t_injected : system_file_system::last_error();
}

SystemHandle duplicate_handle(int fd) {
  return system_file_system::duplicate_handle(fd);
}

void close_handle(SystemHandle handle) {
  system_file_system::close_handle(handle);
}

bool truncate_handle(SystemHandle handle, std::int64_t size) {
  if (const Armed* armed = fault_for(FileCall::kTruncateHandle)) return fail_with(*armed);
  return system_file_system::truncate_handle(handle, size);
}

bool write_at(SystemHandle handle, const void* data, std::size_t size, std::int64_t offset) {
  if (const Armed* armed = fault_for(FileCall::kWriteAt)) return fail_with(*armed);
  return system_file_system::write_at(handle, data, size, offset);
}

std::ptrdiff_t read_at(SystemHandle handle, void* data, std::size_t size, std::int64_t offset) {
  if (const Armed* armed = fault_for(FileCall::kReadCopy)) {
    fail_with(*armed);
    return -1;
  }
  return system_file_system::read_at(handle, data, size, offset);
}

bool remove_made_file(const MadeFile& made) {
  if (const Armed* armed = fault_for(FileCall::kRemoveMade)) return fail_with(*armed);
  return system_file_system::remove_made_file(made);
}

int make_replacement(int target_fd, const std::string& name, Replacement& replacement) {
  if (const Armed* armed = fault_for(FileCall::kMakeReplacement)) {
    fail_with(*armed);
    return -1;
  }
  return system_file_system::make_replacement(target_fd, name, replacement);
}

// A rename that fails leaves the replacement removed, as the system's own
// does.
bool put_replacement_in_place(Replacement& replacement) {
  const Armed* armed = fault_for(FileCall::kPutInPlace);
  if (armed != nullptr && static_cast<Fault>(armed->fault.load()) == Fault::kSignal) {
    // The signal comes right after the renaming.
    const bool renamed = system_file_system::put_replacement_in_place(replacement);
    std::raise(armed->signal_number.load());
    return renamed;
  }
  if (armed != nullptr) {
    system_file_system::remove_made_file(replacement.file);
    system_file_system::release_made_file(replacement.file);
    return fail_with(*armed);
  }
  return system_file_system::put_replacement_in_place(replacement);
}

void release_made_file(MadeFile& made) {
  system_file_system::release_made_file(made);
}

bool make_copy(const std::string& name, std::int64_t size, char* buffer, std::size_t buffer_size,
               MadeFile& copy) {
  if (const Armed* armed = fault_for(FileCall::kMakeCopy)) return fail_with(*armed);
  return system_file_system::make_copy(name, size, buffer, buffer_size, copy);
}

}  // namespace file_system
}  // namespace ruzuda

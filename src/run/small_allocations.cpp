// The program's own operator new and delete, linked into the program only.
//
// Every large buffer (the streams', the lines', the threaded conversion's
// pieces) is asked for with new (std::nothrow) and its lack handled as a
// result code before any file is changed. What is left are small strings: the
// file names, the progress text, the console's buffer, the lines for standard
// error. Where the system cannot give even those (a tight address-space
// limit), they are taken from a fixed reserve in the program's own image,
// which exists whenever the program could be loaded at all, so that a run
// short of memory still ends with its result code and its diagnostics instead
// of an abort.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// Enough for every small allocation of one run several times over.
constexpr std::size_t kReserveBytes = std::size_t{512} << 10;
// Larger requests are no small strings: they fail as the system has them.
constexpr std::size_t kLargestFromReserve = std::size_t{80} << 10;
constexpr std::size_t kReserveAlignment = alignof(std::max_align_t);

alignas(kReserveAlignment) unsigned char reserve[kReserveBytes];
std::atomic<std::size_t> reserve_used{0};

bool in_reserve(const void* pointer) {
  const auto* byte = static_cast<const unsigned char*>(pointer);
  return byte >= reserve && byte < reserve + kReserveBytes;
}

// Null when neither the system nor the reserve has size bytes. Memory taken
// from the reserve is never given back: nothing is allocated per record, so
// what a run takes from it stays small.
void* allocate(std::size_t size) {
  if (size == 0) size = 1;
  if (void* memory = std::malloc(size)) return memory;
  if (size > kLargestFromReserve) return nullptr;
  const std::size_t rounded =
      (size + kReserveAlignment - 1) / kReserveAlignment * kReserveAlignment;
  std::size_t used = reserve_used.load(std::memory_order_relaxed);
  do {
    if (rounded > kReserveBytes - used) return nullptr;
  } while (!reserve_used.compare_exchange_weak(used, used + rounded, std::memory_order_relaxed));
  return reserve + used;
}

void release(void* pointer) {
  if (pointer != nullptr && !in_reserve(pointer)) std::free(pointer);
}

void* allocate_or_throw(std::size_t size) {
  void* memory = allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate_or_throw(size);
}
void* operator new[](std::size_t size) {
  return allocate_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}

void operator delete(void* pointer) noexcept {
  release(pointer);
}
void operator delete[](void* pointer) noexcept {
  release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  release(pointer);
}

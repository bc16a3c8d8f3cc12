#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "conlib/memory.h"

// Transparent huge pages are given to advised ranges only on most systems; only the part of
// the range that covers whole pages can be advised.
void AdviseLargeBuffer(void* data, std::size_t bytes) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (bytes < kHugePage) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

bool PopulateMemory(void* data, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data) / page * page;
  const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
  return madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) == 0;
}

// The C library's heap is tuned through its own calls; what it does not offer, large pages for
// the heap's free room, is asked of the system for the room the heap takes at once.
void PrepareHeapForLargeBuffers() {
  constexpr std::size_t kRoom = std::size_t{64} << 20;
  // The most the library lets its heap serve of a single request.
  constexpr std::size_t kLargestFromHeap = std::size_t{32} << 20;
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestFromHeap));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kRoom));
  mallopt(M_TOP_PAD, static_cast<int>(kRoom));
  // More than the heap has free, so that it grows by kRoom at once: the room from here to the
  // heap's end is what the large buffers of the run are taken from.
  void* const first = std::malloc(std::size_t{1} << 20);
  const auto* const start = static_cast<char*>(first);
  const auto* const end = static_cast<char*>(sbrk(0));
  if (first != nullptr && end > start) AdviseLargeBuffer(first, static_cast<std::size_t>(end - start));
  std::free(first);
}

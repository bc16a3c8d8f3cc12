#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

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

// The heap's room stays on pages of the usual size: on large pages, every buffer of a MiB or so
// would hold a whole 2 MiB page, and a run's peak of memory grow by several MiB. The buffers
// large enough for pages of their own are advised one by one.
void PrepareHeapForLargeBuffers() {
  // The most the library lets its heap serve of a single request.
  constexpr std::size_t kLargestFromHeap = std::size_t{32} << 20;
  constexpr std::size_t kKeptWhenFreed = std::size_t{128} << 20;
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargestFromHeap));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptWhenFreed));
}

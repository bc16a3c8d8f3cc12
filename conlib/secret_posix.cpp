#include <sys/mman.h>

#include "conlib/secret.h"

// The region stays out of core files, and locked where RLIMIT_MEMLOCK leaves room for it.
void* ReserveLockedRegion(std::size_t bytes, bool& locked) {
  void* region = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) return nullptr;
  madvise(region, bytes, MADV_DONTDUMP);
  locked = mlock(region, bytes) == 0;
  return region;
}

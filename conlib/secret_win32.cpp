#include "conlib/secret.h"
#include "conlib/win32.h"

// A process may lock a few pages without any privilege: what its minimum working set allows.
void* ReserveLockedRegion(std::size_t bytes, bool& locked) {
  void* region = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (region == nullptr) return nullptr;
  locked = VirtualLock(region, bytes) != 0;
  return region;
}

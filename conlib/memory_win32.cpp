#include "conlib/memory.h"

// Windows gives large pages only to processes with a privilege the user's program does not
// hold, and no hint stands in for them.
void AdviseLargeBuffer(void*, std::size_t) {}

bool PopulateMemory(void*, std::size_t) { return false; }

// The system heap serves large buffers from memory of their own, and keeps nothing to tune.
void PrepareHeapForLargeBuffers() {}

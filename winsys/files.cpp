#include "winsys/files.h"

#include "winsys/files_seam.h"

namespace {

int gFaultAt = 0;  // 0: no fault planned
bool gFaultPersistent = false;
int gOpCount = 0;
TReplaceFailure gReplaceFailure = TReplaceFailure::None;

}  // namespace

bool FileFaultHits() {
  ++gOpCount;
  if (gFaultAt == 0) return false;
  return gOpCount == gFaultAt || (gFaultPersistent && gOpCount > gFaultAt);
}

void InjectFileFault(int nth, bool persistent) {
  gFaultAt = nth;
  gFaultPersistent = persistent;
  gOpCount = 0;
}

void ClearFileFault() { InjectFileFault(0, false); }

int FileOpCount() { return gOpCount; }

bool NoteReplaceFailure(TReplaceFailure failure) {
  gReplaceFailure = failure;
  return false;
}

TReplaceFailure TakeReplaceFailure() {
  const TReplaceFailure failure = gReplaceFailure;
  gReplaceFailure = TReplaceFailure::None;
  return failure;
}

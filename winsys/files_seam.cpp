/*
 * Counts file primitives, makes a planned one fail for tests, and keeps only the latest failure,
 * recorded the same way whether injected or real.
 */
#include "winsys/files_seam.h"

#include <mutex>

namespace {

int gFaultAt = 0;  // 0: no fault planned
bool gFaultPersistent = false;
std::int32_t gFaultCode = 0;
int gOpCount = 0;

std::mutex gFailureMutex;
TFileFailure gLastFailure;

}  // namespace

bool FileFaultHits(TFileAction action, const std::u16string& path) {
  // Counted even with no fault planned, so FileOpCount can measure a fault-free run.
  ++gOpCount;
  if (gFaultAt == 0) return false;
  // With gFaultAt 3, operation 3 fails; if persistent, 4 and later fail too.
  if (gOpCount != gFaultAt && !(gFaultPersistent && gOpCount > gFaultAt)) return false;
  RecordFileFailure(action, path, gFaultCode != 0 ? gFaultCode : DeviceErrorCode());
  return true;
}

bool RecordFileFailure(TFileAction action, const std::u16string& path, std::int32_t code, TFileCause cause) {
  const std::lock_guard lock(gFailureMutex);
  gLastFailure = {cause == TFileCause::None ? FileCauseOf(code) : cause, action, code, path};
  return false;
}

TFileFailure LastFileFailure() {
  // The copy is made under the lock.
  const std::lock_guard lock(gFailureMutex);
  return gLastFailure;
}

void ClearFileFailure() {
  const std::lock_guard lock(gFailureMutex);
  gLastFailure = TFileFailure();
}

void InjectFileFault(int nth, bool persistent, std::int32_t code) {
  gFaultAt = nth;
  gFaultPersistent = persistent;
  gFaultCode = code;
  // Makes nth count from this call, the next operation being 1.
  gOpCount = 0;
}

void ClearFileFault() { InjectFileFault(0, false); }

int FileOpCount() { return gOpCount; }

#include "winsys/files.h"

#include <vector>

#include "winsys/files_seam.h"

namespace {

int gFaultAt = 0;  // 0: no fault planned
bool gFaultPersistent = false;
int gOpCount = 0;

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

bool CopyFileReplacing(const std::u16string& source, const std::u16string& target) {
  TInputFile input;
  if (!input.Open(source)) return false;
  TReplacementFile output(target);
  if (!output.Open()) return false;
  std::vector<unsigned char> buffer(std::size_t{64} * 1024);
  for (;;) {
    std::size_t read = 0;
    if (!input.Read(buffer.data(), buffer.size(), read)) return false;
    if (read == 0) break;
    if (!output.Write(buffer.data(), read)) return false;
  }
  return input.Close() && output.Commit();
}

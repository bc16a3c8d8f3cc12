/*
 * Gives a run a folder for its decrypted text and takes it away again, working on State. Spare
 * temporary folders are used up front to back; taking one sets TempFolder and TempFile, which the
 * removal reads later. Moving on removes the current copy before the next folder is taken.
 */
#include "driver/workingcopy.h"

#include <chrono>
#include <thread>

#include "conlib/text.h"
#include "conlib/unicode.h"
#include "driver/state.h"
#include "winsys/files.h"
#include "winsys/runtime.h"
#include "winsys/winsys.h"

namespace {

constexpr char16_t kWorkingCopyEnd[] = u"_tmp.txt";

}  // namespace

bool TakeNextTempFolder() {
  while (!State.SpareTempDirs.empty()) {
    const std::u16string parent = State.SpareTempDirs.front();
    // Dropped before the attempt, so a parent that refuses a folder is not tried again and the
    // loop ends.
    State.SpareTempDirs.erase(State.SpareTempDirs.begin());
    State.TempFolder = CreateRunFolder(parent);
    if (State.TempFolder.empty()) continue;
    State.TempFile = State.TempFolder +
                     WorkingCopyNameIn(State.TempFolder, ExtractFileName(State.InputFile, PathSeparators()));
    return true;
  }
  return false;
}

std::u16string RemoveWorkingCopy() {
  if (State.KeepTempFile) return std::u16string();
  // Another program (a virus scanner, an indexer) may hold the saved copy open for a moment
  // after the editor has ended.
  constexpr int kTries = 50;
  constexpr auto kPause = std::chrono::milliseconds(100);
  for (int attempt = 1;; ++attempt) {
    // Cleared on each attempt, so a failure left on record belongs to the last one.
    ClearFileFailure();
    bool copyGone = true;
    if (!State.TempFile.empty() && FileExists(State.TempFile)) {
      ResetFileAttributes(State.TempFile);
      copyGone = RemoveFile(State.TempFile);
    }
    if (copyGone && (State.TempFolder.empty() || RemoveRunFolder(State.TempFolder))) {
      State.TempFolder.clear();
      return std::u16string();
    }
    // The last attempt returns without a pause, so the waits add up to 49 × 100 ms, about 4.9
    // seconds.
    if (attempt == kTries) return copyGone ? State.TempFolder : State.TempFile;
    std::this_thread::sleep_for(kPause);
  }
}

bool MoveToNextTempFolder() {
  // Checked first, so the current copy stays when there is nowhere to go.
  if (State.SpareTempDirs.empty()) return false;
  RemoveWorkingCopy();
  return TakeNextTempFolder();
}

std::u16string RemoveExtension(std::u16string_view fileName) {
  const std::size_t dot = fileName.rfind(u'.');
  return std::u16string(dot == std::u16string_view::npos ? fileName : fileName.substr(0, dot));
}

std::u16string WorkingCopyName(std::u16string_view fileName) {
  return RemoveExtension(fileName) + kWorkingCopyEnd;
}

std::u16string WorkingCopyNameIn(const std::u16string& folder, std::u16string_view fileName) {
  std::u16string name = RemoveExtension(fileName);
  // Shortens from the end, taking both halves of a surrogate pair together. An empty name ends the
  // loop, leaving just "_tmp.txt" whether or not that fits.
  while (!name.empty() && !FileNameFits(folder, name + kWorkingCopyEnd)) {
    const std::size_t last = name.size() - 1;
    const bool pair = last > 0 && IsLowSurrogate(name[last]) && IsHighSurrogate(name[last - 1]);
    name.erase(pair ? last - 1 : last);
  }
  return name + kWorkingCopyEnd;
}

#include "driver/operation.h"

#include "conlib/console.h"
#include "conlib/runerror.h"
#include "conlib/text.h"
#include "driver/driver.h"
#include "driver/editor.h"
#include "driver/prompts.h"
#include "driver/transform.h"
#include "winsys/files.h"
#include "winsys/runtime.h"
#include "winsys/winsys.h"

namespace {

constexpr char16_t kKeptCopyLine[] = u"Die bearbeitete Kopie bleibt erhalten: \"%s\"";

// /V and /E: the transform writes the working copy, which then replaces the input file.
bool EncryptOrDecrypt() {
  const bool decrypt = State.RunMode == TRunMode::Decrypt;
  if (!TransformFile(State.InputFile, State.TempFile, decrypt, false)) {
    ReportTransformError(decrypt);
    return false;
  }
  ConsoleWrite(u"Kopiere...");
  if (!CopyFileReplacing(State.TempFile, State.InputFile)) {
    ReportCopyError();
    return false;
  }
  ConsoleWriteLn(u"OK.");
  return true;
}

// Opens the working copy in the editor and returns when the user has closed it.
void EditWorkingCopy() {
  static constexpr char16_t kWaiting[] = u"Warte...";
  const TEditorOutcome outcome = EditFile(State.TempFile, [] {
    ConsoleWrite(kWaiting);
    State.TempFileTime = GetFileDateTime(State.TempFile);
    State.EditsPending = true;
  });
  if (outcome.ScreenTaken) ConsoleWrite(std::u16string(u"\r") + kWaiting);
  if (!outcome.StartError.empty()) {
    Beep();
    ConsoleWriteLn(u"Fehler!");
    ConsoleWrite(outcome.StartError);
    ConsoleReadKey();
    ConsoleWriteLn(u"");
  } else {
    ConsoleWriteLn(u"OK.");
  }
}

// The edits are only in the working copy now: keep it and say where it is.
void ReportKeptWorkingCopy() {
  State.KeepTempFile = true;
  State.EditsPending = false;
  ConsoleWriteLn(Format(kKeptCopyLine, {State.TempFile}));
}

bool EditCycle() {
  const bool legacy = State.RunMode == TRunMode::ConvertLegacy;
  if (!TransformFile(State.InputFile, State.TempFile, true, legacy)) {
    ReportTransformError(true);
    return false;
  }
  EditWorkingCopy();
  if (legacy && !AskPassword(false)) return false;
  if (!legacy && GetFileDateTime(State.TempFile) == State.TempFileTime) return true;
  if (!TransformFile(State.TempFile, State.InputFile, false, false)) {
    ReportTransformError(false);
    ReportKeptWorkingCopy();
    return false;
  }
  State.EditsPending = false;
  return true;
}

bool Ask() {
  if (State.RunMode == TRunMode::ConvertLegacy) {
    State.LegacyKey = AskLegacyKey();
    return State.LegacyKey != 0 && !State.UserAborted;
  }
  State.LegacyKey = 0;
  return AskPassword(State.RunMode != TRunMode::Encrypt);
}

}  // namespace

bool RunOperation() {
  if (!Ask()) return false;
  const bool inPlace = State.RunMode == TRunMode::Encrypt || State.RunMode == TRunMode::Decrypt;
  if (!(inPlace ? EncryptOrDecrypt() : EditCycle())) return false;
  ConsoleWriteLn(u"OK.");
  return true;
}

void SettleInterruptedRun() {
  const bool edited = State.EditsPending && GetFileDateTime(State.TempFile) != State.TempFileTime;
  if (edited) State.KeepTempFile = true;
  try {
    ConsoleWriteLn(u"");
    if (edited) ConsoleWriteLn(Format(kKeptCopyLine, {State.TempFile}));
  } catch (const TRunError&) {
    // The terminal has gone; the copy is kept all the same.
  }
}

std::optional<std::int64_t> GetFileDateTime(const std::u16string& path) { return GetLastWriteTime(path); }

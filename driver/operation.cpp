#include "driver/operation.h"

#include "conlib/console.h"
#include "conlib/runerror.h"
#include "conlib/text.h"
#include "driver/driver.h"
#include "driver/editor.h"
#include "driver/prompts.h"
#include "driver/textfile.h"
#include "driver/transform.h"
#include "winsys/files.h"
#include "winsys/runtime.h"
#include "winsys/winsys.h"

namespace {

constexpr char16_t kKeptCopyLine[] = u"Die bearbeitete Kopie bleibt erhalten: \"%s\"";

// Ends the run before the prompts: input is not a file to encrypt.
bool RefuseInput(const char16_t* format) {
  Beep();
  ConsoleWriteLn(Format(format, {State.InputFile}));
  State.Outcome = TRunOutcome::Refused;
  return false;
}

// A container encrypted once more could never be opened again, and text after a NUL would be
// lost; neither is a plain text file. The text read here is kept for the encryption.
bool IsPlainTextFile() {
  std::u16string hint;
  if (State.RunContainer->GetHinweisFromFile(State.InputFile, hint) == selOK)
    return RefuseInput(u"Die Datei \"%s\" ist bereits verschlüsselt!");
  const std::optional<TFileIdentity> before = GetFileIdentity(State.InputFile);
  std::u16string text;
  // A file that cannot be read now fails with the encryption's own report after the prompts.
  if (!LoadDecodedText(State.InputFile, text)) return true;
  if (text.find(u'\0') != std::u16string::npos) {
    WipeText(text);
    return RefuseInput(u"Die Datei \"%s\" ist keine Textdatei!");
  }
  if (before && GetFileIdentity(State.InputFile) == before) {
    State.RunContainer->SetText(ToTextForm(std::move(text)));
    State.TextReadAhead = before;
  }
  WipeText(text);
  return true;
}

bool InputUnchanged() { return GetFileIdentity(State.InputFile) == State.InputIdentity; }

void ReportChangedInput() {
  ConsoleWriteLn(
      Format(u"Die Datei \"%s\" wurde inzwischen von einem anderen Programm geändert!", {State.InputFile}));
}

// /V and /E: the transform writes its result once, into the new file beside the input file;
// the copy step makes it durable and puts it in the input file's place.
bool EncryptOrDecrypt() {
  const bool decrypt = State.RunMode == TRunMode::Decrypt;
  State.InputIdentity = GetFileIdentity(State.InputFile);
  TReplacementFile result(State.InputFile);
  if (!TransformIntoReplacement(State.InputFile, result, decrypt)) {
    ReportTransformError(decrypt);
    return false;
  }
  if (!InputUnchanged()) {
    Beep();
    ReportChangedInput();
    return false;
  }
  ConsoleWrite(u"Kopiere...");
  if (!result.Commit()) {
    ReportCopyError();
    if (!InputUnchanged()) ReportChangedInput();
    return false;
  }
  ConsoleWriteLn(u"OK.");
  return true;
}

// Opens the working copy in the editor and returns when the user has closed it; false when
// the editor said the user abandoned the edit.
bool EditWorkingCopy() {
  static constexpr char16_t kWaiting[] = u"Warte...";
  const TEditor editor = FindEditor();
  ConsoleWrite(kWaiting);
  State.TempFileTime = GetFileDateTime(State.TempFile);
  State.EditsPending = true;
  // The edits must be stored or kept even when the console goes while the editor has it.
  KeepRunningWithoutConsole();
  const TEditorOutcome outcome = EditFile(editor, State.TempFile);
  if (outcome.ScreenTaken) ConsoleWrite(std::u16string(u"\r") + kWaiting);
  if (!outcome.Abandoned.empty()) {
    Beep();
    ConsoleWriteLn(u"Fehler!");
    ConsoleWriteLn(outcome.Abandoned);
    return false;
  }
  if (!outcome.StartError.empty()) {
    Beep();
    ConsoleWriteLn(u"Fehler!");
    ConsoleWrite(outcome.StartError);
    WaitForKey();
    ConsoleWriteLn(u"");
  } else {
    ConsoleWriteLn(u"OK.");
  }
  return true;
}

bool WorkingCopyEdited() { return GetFileDateTime(State.TempFile) != State.TempFileTime; }

// The edits are only in the working copy now: keep it and say where it is, if it is there.
void ReportKeptWorkingCopy() {
  if (!FileExists(State.TempFile)) return;
  State.KeepTempFile = true;
  State.EditsPending = false;
  ConsoleWriteLn(Format(kKeptCopyLine, {State.TempFile}));
}

// Encrypts the edits back into the input file, unless another program changed it meanwhile.
bool StoreEdits() {
  if (!InputUnchanged()) {
    Beep();
    ReportChangedInput();
    ReportKeptWorkingCopy();
    return false;
  }
  if (!TransformFile(State.TempFile, State.InputFile, false, false)) {
    ReportTransformError(false);
    if (!InputUnchanged()) ReportChangedInput();
    ReportKeptWorkingCopy();
    return false;
  }
  return true;
}

bool EditCycle() {
  const bool legacy = State.RunMode == TRunMode::ConvertLegacy;
  State.InputIdentity = GetFileIdentity(State.InputFile);
  if (!TransformIntoWorkingCopy(State.InputFile, legacy)) {
    ReportTransformError(true);
    return false;
  }
  if (!EditWorkingCopy()) {
    // The text the user abandoned is not stored, but not thrown away either.
    if (WorkingCopyEdited()) ReportKeptWorkingCopy();
    return false;
  }
  // No one can see a prompt without the console's output; an edited copy is kept instead.
  if (legacy && (ConsoleOutputLost() || !AskPassword(false))) {
    // ESC throws the edits away on purpose; a mistyped password must not. An unedited copy
    // holds nothing the legacy file lacks, so it goes.
    if (!State.UserAborted && WorkingCopyEdited()) ReportKeptWorkingCopy();
    return false;
  }
  if (!legacy && !WorkingCopyEdited()) return true;
  if (!StoreEdits()) return false;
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
  if (State.RunMode == TRunMode::Encrypt && !IsPlainTextFile()) return false;
  if (!Ask()) return false;
  const bool inPlace = State.RunMode == TRunMode::Encrypt || State.RunMode == TRunMode::Decrypt;
  if (!(inPlace ? EncryptOrDecrypt() : EditCycle())) return false;
  ConsoleWriteLn(u"OK.");
  return true;
}

void SettleInterruptedRun() {
  const bool edited = State.EditsPending && WorkingCopyEdited();
  if (edited) State.KeepTempFile = true;
  try {
    ConsoleWriteLn(u"");
    if (edited) ConsoleWriteLn(Format(kKeptCopyLine, {State.TempFile}));
  } catch (const TRunError&) {
    // The terminal has gone; the copy is kept all the same.
  }
}

std::optional<std::int64_t> GetFileDateTime(const std::u16string& path) { return GetLastWriteTime(path); }

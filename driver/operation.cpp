#include "driver/operation.h"

#include "conlib/console.h"
#include "conlib/interrupt.h"
#include "conlib/runerror.h"
#include "conlib/text.h"
#include "driver/editor.h"
#include "driver/prompts.h"
#include "driver/recovery.h"
#include "driver/state.h"
#include "driver/transform.h"
#include "driver/workingcopy.h"
#include "text/textfile.h"
#include "winsys/files.h"
#include "winsys/runtime.h"
#include "winsys/winsys.h"

namespace {

constexpr char16_t kKeptCopyLine[] = u"Die Arbeitskopie \"%s\" bleibt erhalten!";

// Ends the run before the prompts with the line that says why, as a missing file ends it.
bool Refuse(const std::u16string& line) {
  Beep();
  ConsoleWriteLn(line);
  State.Outcome = TRunOutcome::Refused;
  return false;
}

bool RefuseInput(const char16_t* format) { return Refuse(Format(format, {State.InputName})); }

// A file step that failed before the prompts refuses the run with its file and cause.
bool FileStepFailed() { return LastFileFailure().Cause != TFileCause::None; }
bool RefuseForFileFailure() { return Refuse(FileFailureLine(LastFileFailure())); }

void ReportChangedInput() {
  ConsoleWriteLn(
      Format(u"Die Datei \"%s\" wurde inzwischen von einem anderen Programm geändert!", {State.InputName}));
}

bool RefuseTooLongText() {
  return Refuse(
      Format(u"Die Datei \"%s\" ist zu groß: Kolvex verschlüsselt Texte bis %d Zeichen (UTF-16-Einheiten)!",
             {State.InputName, IntToText(static_cast<std::int64_t>(TKolvex::MaxTextUnits()))}));
}

// A file too large for the program's limits is refused before the prompts, told by its size
// alone where that settles it: a text's size in characters is known only once it is read, and
// it is read once, by IsPlainTextFile. A text takes at least one character for three bytes
// (and its mark); an old file takes one for each byte.
bool WithinLimits() {
  const std::optional<TFileIdentity> identity = GetFileIdentity(State.InputFile);
  if (!identity) return true;
  const std::uint64_t units = TKolvex::MaxTextUnits();
  switch (State.RunMode) {
    case TRunMode::Encrypt:
      return identity->Size <= 3 * units + 3 || RefuseTooLongText();
    case TRunMode::ConvertLegacy:
      return identity->Size <= units || RefuseTooLongText();
    case TRunMode::Edit:
    case TRunMode::Decrypt:
      break;
  }
  return identity->Size <= TKolvex::MaxFileSize() ||
         Refuse(Format(u"Die Datei \"%s\" ist zu groß: Eine verschlüsselte Datei hat höchstens %d Bytes!",
                       {State.InputName, IntToText(static_cast<std::int64_t>(TKolvex::MaxFileSize()))}));
}

// A container encrypted once more could never be opened again, and text after a NUL would be
// lost; neither is a plain text file, nor is a file that cannot be read or decoded. The text
// read here is kept for the encryption.
bool IsPlainTextFile() {
  ClearFileFailure();
  std::u16string hint;
  if (State.RunContainer->GetHinweisFromFile(State.InputFile, hint) == selOK)
    return RefuseInput(u"Die Datei \"%s\" ist bereits verschlüsselt!");
  if (FileStepFailed()) return RefuseForFileFailure();
  const std::optional<TFileIdentity> before = GetFileIdentity(State.InputFile);
  std::u16string text;
  TDigest digest;
  const TTextRead read = ReadTextFile(State.InputFile, text, &digest);
  if (read == TTextRead::NotText) return RefuseInput(u"Die Datei \"%s\" ist keine Textdatei!");
  if (read == TTextRead::NotKept || (read == TTextRead::Read && !TextFormGivesBack(text))) {
    WipeText(text);
    return RefuseInput(
        u"Die Datei \"%s\" ist UTF-16 ungerader Länge oder enthält ein halbes Zeichen und käme entschlüsselt "
        u"nicht genau so zurück!");
  }
  if (read != TTextRead::Read) {
    if (FileStepFailed()) return RefuseForFileFailure();
    return RefuseInput(u"Die Datei \"%s\" ist als UTF-8 gekennzeichnet, enthält aber ungültige Zeichen!");
  }
  if (text.size() > TKolvex::MaxTextUnits()) {
    WipeText(text);
    return RefuseTooLongText();
  }
  // What is encrypted is the text read here, so it must be one file's text.
  if (!before || GetFileIdentity(State.InputFile) != before) {
    WipeText(text);
    Beep();
    ReportChangedInput();
    return false;
  }
  State.RunContainer->SetText(std::move(text));
  State.InputIdentity = before;
  State.InputDigest = digest;
  State.TextReadAhead = true;
  return true;
}

// Whatever a mode writes goes into a new file beside the input file: one is made and dropped
// at once, so that a folder or file that cannot take it is told before the prompts.
bool CanReplaceInput() {
  ClearFileFailure();
  TReplacementFile probe(State.InputFile);
  return probe.Open() || RefuseForFileFailure();
}

// After a failed transform of the input file: a file another program changed meanwhile (say,
// decrypted by another run while this one waited at its prompt) is told as such, not as a
// wrong password.
void ReportFailedTransformOfInput(bool decrypt) {
  if (FileStepFailed() || InputAsRead()) {
    ReportTransformError(decrypt);
    return;
  }
  Beep();
  ConsoleWriteLn(u"Fehler!");
  ReportChangedInput();
}

// A replacement of the input file, which takes its place only while it is the file read, with
// the bytes read.
void RequireInputAsRead(TReplacementFile& result) {
  if (State.InputIdentity && State.InputDigest)
    result.RequireTarget(*State.InputIdentity, *State.InputDigest);
}

// The input file was not replaced because it is no longer the file the run read.
void ReportInputReplacedMeanwhile() {
  Beep();
  ConsoleWriteLn(u"Fehler!");
  ReportChangedInput();
}

// /V and /E: the transform writes its result once, into the new file beside the input file;
// the copy step makes it durable and puts it in the input file's place, proving there that the
// input file is still the one read.
bool EncryptOrDecrypt() {
  const bool decrypt = State.RunMode == TRunMode::Decrypt;
  TReplacementFile result(State.InputFile);
  RequireInputAsRead(result);
  if (!TransformInputIntoReplacement(result, decrypt)) {
    ReportFailedTransformOfInput(decrypt);
    return false;
  }
  ConsoleWrite(u"Kopiere...");
  ClearFileFailure();
  if (!result.Commit()) {
    if (result.TargetChanged()) {
      ReportInputReplacedMeanwhile();
    } else {
      ReportCopyError();
    }
    return false;
  }
  ConsoleWriteLn(u"OK.");
  return true;
}

// What the editor did is told by the bytes: an editor may keep or set back the copy's time
// stamp, and a save within the file system's clock tick leaves it as it was.
bool WorkingCopyEdited() { return GetFileDigest(State.TempFile) != State.TempFileDigest; }

// The editor returned at once, at a terminal, and the copy is as written: it may have handed
// the copy to an editor that is still open. The user says when the editing is done; false for
// ESC, which abandons the edit.
bool AwaitEditingDone() {
  ConsoleWriteLn(u"");
  ConsoleWrite(
      u"Der Editor ist schon zurückgekehrt. Enter, wenn die Bearbeitung fertig ist (ESC bricht ab)...");
  for (;;) {
    const char16_t key = ConsoleReadKey();
    if (key == kKeyEnter) break;
    if (key == kKeyEscape) {
      ConsoleWriteLn(u"");
      State.UserAborted = true;
      return false;
    }
  }
  ConsoleWriteLn(u"");
  return true;
}

// Opens the working copy in the editor and returns when the user has closed it; false when
// the editor could not be started, said the user abandoned the edit, or the user did so.
bool EditWorkingCopy() {
  static constexpr char16_t kWaiting[] = u"Warte...";
  const TEditor editor = FindEditor();
  ConsoleWrite(kWaiting);
  State.EditsPending = true;
  // The edits must be stored or kept even when the console goes while the editor has it.
  KeepRunningWithoutConsole();
  State.EditorRunning = true;
  const TEditorOutcome outcome = EditFile(editor, State.TempFile);
  State.EditorRunning = outcome.StillRunning;
  // The run itself was interrupted: no one is there to confirm the edit, which is kept.
  if (outcome.RunInterrupted != 0) throw TInterruption(outcome.RunInterrupted);
  if (outcome.ScreenTaken) ConsoleWrite(std::u16string(u"\r") + kWaiting);
  const std::u16string& failure = outcome.NotStarted.empty() ? outcome.Abandoned : outcome.NotStarted;
  if (!failure.empty()) {
    Beep();
    ConsoleWriteLn(u"Fehler!");
    ConsoleWriteLn(failure);
    // The changed copy is kept as the run ends by the signal.
    if (outcome.Interruption != 0) throw TInterruption(outcome.Interruption);
    return false;
  }
  if (outcome.ReturnedAtOnce && !WorkingCopyEdited()) {
    if (!AwaitEditingDone()) return false;
    ConsoleWrite(kWaiting);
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

// The edits are only in the working copy now: keep it and say where it is, if it is there.
void ReportKeptWorkingCopy() {
  if (!FileExists(State.TempFile)) return;
  KeepRunFolder();
  State.EditsPending = false;
  ConsoleWriteLn(Format(kKeptCopyLine, {State.TempFile}));
}

// An edit that could not be stored is saved where it outlives the run.
void ReportSecuredEdits() {
  for (const std::u16string& line : SecureEdits(true, false)) ConsoleWriteLn(line);
}

// Encrypts the edits back into the input file, unless it is no longer the file the run read.
// A file that another file took the place of is told at once; one changed in place, with the
// same identity, only by its bytes, which the replacement reads again where it checks.
bool StoreEdits() {
  TReplacementFile result(State.InputFile);
  RequireInputAsRead(result);
  if (GetFileIdentity(State.InputFile) != State.InputIdentity) {
    Beep();
    ReportChangedInput();
  } else if (!EncryptCopyIntoInput(result)) {
    if (result.TargetChanged()) {
      ReportInputReplacedMeanwhile();
    } else {
      ReportTransformError(false);
      if (GetFileIdentity(State.InputFile) != State.InputIdentity) ReportChangedInput();
    }
  } else {
    return true;
  }
  ReportSecuredEdits();
  return false;
}

// The password prompt of the run; ESC marks the run as aborted by the user.
bool AskPasswordOfRun(bool existingFile) {
  const TAnswer answer = AskPassword(existingFile);
  if (answer == TAnswer::Escaped) State.UserAborted = true;
  return answer == TAnswer::Given;
}

bool EditCycle() {
  const bool legacy = State.RunMode == TRunMode::ConvertLegacy;
  if (!TransformIntoWorkingCopy(State.InputFile, legacy)) {
    ReportFailedTransformOfInput(true);
    return false;
  }
  if (!EditWorkingCopy()) {
    // The text the user abandoned is not stored, but not thrown away either.
    if (WorkingCopyEdited()) ReportKeptWorkingCopy();
    return false;
  }
  // No one can see a prompt without the console's output; an edited copy is kept instead.
  if (legacy && (ConsoleOutputLost() || !AskPasswordOfRun(false))) {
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
    const std::optional<std::int32_t> key = AskLegacyKey();
    State.UserAborted = !key.has_value();
    State.LegacyKey = key.value_or(0);
    return State.LegacyKey != 0;
  }
  State.LegacyKey = 0;
  return AskPasswordOfRun(State.RunMode != TRunMode::Encrypt);
}

}  // namespace

bool RunOperation() {
  // The file the user is asked about is the one that is read and replaced: what is read before
  // the prompts is never read again, and a file changed meanwhile is not replaced.
  if (State.RunMode != TRunMode::Encrypt) State.InputIdentity = GetFileIdentity(State.InputFile);
  if (!WithinLimits()) return false;
  if (State.RunMode == TRunMode::Encrypt && !IsPlainTextFile()) return false;
  if (!CanReplaceInput()) return false;
  TellLeftEdits();
  if (!Ask()) return false;
  // The hint read took the whole container, kept as read.
  if (State.RunMode == TRunMode::Edit || State.RunMode == TRunMode::Decrypt) {
    State.InputIdentity = State.RunContainer->KeptIdentity();
    State.InputDigest = State.RunContainer->KeptDigest();
  }
  const bool inPlace = State.RunMode == TRunMode::Encrypt || State.RunMode == TRunMode::Decrypt;
  if (!(inPlace ? EncryptOrDecrypt() : EditCycle())) return false;
  RemoveFinishedWorkingCopy();
  ConsoleWriteLn(u"OK.");
  return true;
}

void RemoveFinishedWorkingCopy() {
  const std::u16string left = RemoveWorkingCopy();
  if (left.empty()) return;
  // The plain text must not stay unseen; what is told is left as it is at exit.
  State.KeepTempFile = true;
  const std::u16string cause = FileCauseText(LastFileFailure());
  Beep();
  ConsoleWriteLn(Format(left == State.TempFile ? u"Die Arbeitskopie \"%s\" kann nicht gelöscht werden: %s!"
                                               : u"Der Arbeitsordner \"%s\" kann nicht gelöscht werden: %s!",
                        {left, cause}));
}

void SettleInterruptedRun() {
  std::vector<std::u16string> lines;
  if (State.EditsPending) lines = SecureEdits(WorkingCopyEdited(), State.EditorRunning);
  try {
    ConsoleWriteLn(u"");
    for (const std::u16string& line : lines) ConsoleWriteLn(line);
  } catch (const TRunError&) {
    // The terminal has gone; what was kept is told by the next run.
  }
}

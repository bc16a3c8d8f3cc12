#include "driver/operation.h"

#include <chrono>
#include <thread>

#include "conlib/console.h"
#include "conlib/text.h"
#include "conlib/window.h"
#include "driver/driver.h"
#include "driver/prompts.h"
#include "driver/transform.h"
#include "winsys/files.h"
#include "winsys/runtime.h"
#include "winsys/winsys.h"

namespace {

constexpr char16_t kEditorFile[] = u"WordPad.exe";
constexpr char16_t kEditorShellName[] = u"WordPad";
constexpr std::chrono::milliseconds kFirstLookDelay(4000), kLookInterval(50), kAfterCloseDelay(2000);

bool IsSeparator(char16_t c) { return PathSeparators().find(c) != std::u16string_view::npos; }

std::u16string EditorTitle(const std::u16string& name) { return Format(u"%s - WordPad", {name}); }

// /V and /E: the transform writes its result once, into the new file beside the input file;
// the copy step makes it durable and puts it in the input file's place.
bool EncryptOrDecrypt() {
  const bool decrypt = State.RunMode == TRunMode::Decrypt;
  TReplacementFile result(State.InputFile);
  if (!TransformIntoReplacement(State.InputFile, result, decrypt)) {
    ReportTransformError(decrypt);
    return false;
  }
  ConsoleWrite(u"Kopiere...");
  if (!result.Commit()) {
    ReportCopyError();
    return false;
  }
  ConsoleWriteLn(u"OK.");
  return true;
}

// Opens the working copy in the editor and returns when the user has closed it.
void EditWorkingCopy() {
  const std::u16string editor = SearchFile(kEditorFile, EditorSearchList());
  ConsoleWrite(u"Warte...");
  State.TempFileTime = GetFileDateTime(State.TempFile);
  std::int32_t code = 0;
  if (!editor.empty()) {
    RunAndWait(State.TempFile, code, editor, u"", u"", false, kInfinite);
  } else {
    ShellOpen(kNoWindow, kEditorShellName, State.TempFile, u"", u"open", kSwShowNormal);
    WaitForEditorWindow();
    PlaySystemAsterisk();
  }
  if (!editor.empty() && code > 0) {
    Beep();
    ConsoleWriteLn(u"Fehler!");
    ConsoleWrite(Format(u"Fehler %d beim Starten der Datei WordPad.exe, (Taste)...", {IntToText(code)}));
    ConsoleReadKey();
    ConsoleWriteLn(u"");
  } else {
    ConsoleWriteLn(u"OK.");
  }
}

// The edits are only in the working copy now: keep it and say where it is.
void ReportKeptWorkingCopy() {
  State.KeepTempFile = true;
  ConsoleWriteLn(Format(u"Die bearbeitete Kopie bleibt erhalten: \"%s\"", {State.TempFile}));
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

std::u16string EditorSearchList() {
  std::u16string list = u"c:\\Program Files (x86)\\Windows Nt\\Accessories\\;";
  list += GetSearchPathVariable() + u";";
  list += GetProgramFilesDir() + u"Windows Nt\\Zubehör\\;";
  list += GetProgramFilesDir() + u"Windows Nt\\Accessories\\;";
  list += GetProgramFilesDir() + u"Zubehör\\";
  return list;
}

std::u16string SearchFile(const std::u16string& name, const std::u16string& list) {
  if (FileExists(name)) return name;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(u';', start), list.size());
    const std::u16string entry = list.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    std::u16string candidate = entry;
    if (!IsSeparator(entry.back())) candidate += PathSeparators()[0];
    candidate += name;
    if (FileExists(candidate)) return candidate;
  }
  return std::u16string();
}

void WaitForEditorWindow() {
  const std::u16string name = ExtractFileName(State.TempFile, PathSeparators());
  const std::u16string withExtension = EditorTitle(name);
  const std::u16string withoutExtension = EditorTitle(RemoveExtension(name));
  std::this_thread::sleep_for(kFirstLookDelay);
  while (FindWindowByTitleEnd(withExtension) != kNoWindow || FindWindowByTitleEnd(withoutExtension) != kNoWindow) {
    std::this_thread::sleep_for(kLookInterval);
  }
  std::this_thread::sleep_for(kAfterCloseDelay);
}

std::optional<std::int64_t> GetFileDateTime(const std::u16string& path) { return GetLastWriteTime(path); }

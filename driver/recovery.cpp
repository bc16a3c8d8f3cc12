#include "driver/recovery.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "conlib/console.h"
#include "conlib/text.h"
#include "conlib/unicode.h"
#include "container/kolvex.h"
#include "driver/state.h"
#include "text/textfile.h"
#include "winsys/files.h"
#include "winsys/runtime.h"
#include "winsys/winsys.h"

namespace {

constexpr char16_t kRecoveryEnd[] = u".wiederherstellung";
// The names tried for a new container before the run gives up and keeps its folder instead.
constexpr int kRecoveryNames = 99;
// The record in a kept folder: the path of the input file it belongs to.
constexpr char16_t kRecordName[] = u"kolvex-datei";
constexpr std::size_t kRecordLimit = 65536;

std::u16string FolderOf(const std::u16string& path) {
  return path.substr(0, path.size() - ExtractFileName(path, PathSeparators()).size());
}

std::u16string FileNameOf(const std::u16string& path) { return ExtractFileName(path, PathSeparators()); }

// The record's bytes: the input file's path, the same on every run for the same file.
std::string RecordOf(const std::u16string& inputFile) { return EncodeFileNameBytes(inputFile); }

bool WriteBytes(const std::u16string& path, const std::string& bytes) {
  TReplacementFile file(path, TReplaceMode::NewPrivateFile);
  return file.Open() && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

// The record of a folder an earlier run kept; empty when it has none.
std::string ReadRecord(const std::u16string& folder) {
  TInputFile file;
  if (!FileExists(folder + kRecordName) || !file.Open(folder + kRecordName)) return {};
  std::string bytes(kRecordLimit, '\0');
  std::size_t read = 0;
  if (!file.Read(bytes.data(), bytes.size(), read)) return {};
  bytes.resize(read);
  return bytes;
}

// Saves text as a new container beside the input file under the run's password and hint;
// the name it got, or empty text when none could be written.
std::u16string SaveAsContainer(std::u16string text) {
  TKolvex container;
  container.SetHinweis(State.EnteredHint);
  container.SetPasswort(State.EnteredPassword);
  container.SetText(std::move(text));
  const std::u16string folder = FolderOf(State.InputFile);
  for (int n = 1; n <= kRecoveryNames; ++n) {
    const std::u16string name = RecoveryName(FileNameOf(State.InputFile), n);
    if (!FileNameFits(folder, name)) return {};
    const std::u16string path = folder + name;
    // Nothing is ever written over: a name in use, or one taken meanwhile, passes to the next.
    if (GetFileIdentity(path)) continue;
    TReplacementFile file(path, TReplaceMode::NewPrivateFile);
    if (container.WriteToFile(file) == sesOK && file.Commit()) return path;
    if (!file.TargetChanged() && !GetFileIdentity(path)) return {};
  }
  return {};
}

// A text the run can read from the file at path, saved as a container; false when it is no
// text or could not be saved.
bool SaveTextOf(const std::u16string& path, std::vector<std::u16string>& lines) {
  std::u16string saved;
  // A text too large for memory or for the container stays where it is, as any other that
  // cannot be saved; this also runs while the run ends by a signal, where nothing may escape.
  try {
    std::u16string text;
    if (ReadTextFile(path, text) != TTextRead::Read) {
      WipeText(text);
      return false;
    }
    saved = SaveAsContainer(std::move(text));
  } catch (const std::exception&) {
    return false;
  }
  if (saved.empty()) return false;
  lines.push_back(Format(u"Ein Stand der Bearbeitung wurde verschlüsselt als \"%s\" gesichert!", {saved}));
  return true;
}

}  // namespace

std::u16string RecoveryName(const std::u16string& inputName, int n) {
  std::u16string name = inputName + kRecoveryEnd;
  if (n > 1) name += Format(u"-%d", {IntToText(n)});
  return name;
}

void KeepRunFolder() {
  if (State.KeepTempFile) return;
  State.KeepTempFile = true;
  if (!State.TempFolder.empty()) WriteBytes(State.TempFolder + kRecordName, RecordOf(State.InputFile));
}

std::vector<std::u16string> SecureEdits(bool copyChanged, bool editorRunning) {
  std::vector<std::u16string> lines;
  // Only the edit cycle holds the password by now; the conversion asks for it afterwards.
  const bool canSave = State.RunMode == TRunMode::Edit && !State.EnteredPassword.empty();
  const bool copyKept =
      copyChanged && FileExists(State.TempFile) && !(canSave && SaveTextOf(State.TempFile, lines));
  bool othersKept = editorRunning;
  const std::u16string copyName = FileNameOf(State.TempFile);
  for (const TFolderEntry& entry :
       State.TempFolder.empty() ? std::vector<TFolderEntry>() : ListFolder(State.TempFolder)) {
    if (entry.Name == kRecordName || entry.Name == copyName) continue;
    if (!(entry.IsFile && canSave && SaveTextOf(State.TempFolder + entry.Name, lines))) othersKept = true;
  }
  if (copyKept || othersKept) {
    KeepRunFolder();
    if (copyKept) lines.push_back(Format(u"Die Arbeitskopie \"%s\" bleibt erhalten!", {State.TempFile}));
    if (othersKept)
      lines.push_back(Format(u"Der Arbeitsordner \"%s\" bleibt mit den Dateien des Editors erhalten!",
                             {State.TempFolder}));
  }
  State.EditsPending = false;
  return lines;
}

void TellLeftEdits() {
  const std::u16string folder = FolderOf(State.InputFile);
  const std::u16string name = FileNameOf(State.InputFile);
  std::vector<std::u16string> found;
  for (const TFolderEntry& entry : ListFolder(folder)) {
    if (!entry.IsFile || !entry.Name.starts_with(name + kRecoveryEnd)) continue;
    for (int n = 1; n <= kRecoveryNames; ++n) {
      if (entry.Name == RecoveryName(name, n)) found.push_back(folder + entry.Name);
    }
  }
  std::sort(found.begin(), found.end());
  for (const std::u16string& path : found)
    ConsoleWriteLn(Format(u"Aus einem früheren Lauf gibt es die Sicherung \"%s\"!", {path}));
  const std::string record = RecordOf(State.InputFile);
  const std::u16string separator(PathSeparators().substr(0, 1));
  for (const std::u16string& parent : GetTempDirs()) {
    for (const TFolderEntry& entry : ListFolder(parent)) {
      const std::u16string kept = parent + entry.Name + separator;
      if (entry.IsFile || kept == State.TempFolder || ReadRecord(kept) != record) continue;
      ConsoleWriteLn(Format(u"Aus einem früheren Lauf gibt es den Arbeitsordner \"%s\"!", {kept}));
    }
  }
}

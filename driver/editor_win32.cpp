// WordPad: found along the search list and awaited as a process, or started through the shell
// and awaited by its window; where Windows has none, Notepad from the system folder.
#include "driver/editor_win32.h"

#include <chrono>
#include <thread>

#include "conlib/console.h"
#include "conlib/text.h"
#include "conlib/window.h"
#include "driver/editor.h"
#include "driver/workingcopy.h"
#include "winsys/files.h"
#include "winsys/runtime.h"
#include "winsys/shell_win32.h"
#include "winsys/winsys.h"

namespace {

constexpr char16_t kEditorFile[] = u"WordPad.exe";
constexpr char16_t kEditorShellName[] = u"WordPad";
// Windows without WordPad (since 24H2) still has Notepad in its system folder.
constexpr char16_t kFallbackEditorFile[] = u"notepad.exe";
// The shell route takes at least six seconds, even when no window ever shows: 4000 ms before the
// first look and 2000 ms at the end.
constexpr std::chrono::milliseconds kFirstLookDelay(4000), kLookInterval(50), kAfterCloseDelay(2000);

bool IsSeparator(char16_t c) { return PathSeparators().find(c) != std::u16string_view::npos; }

std::u16string EditorTitle(const std::u16string& name) { return Format(u"%s - WordPad", {name}); }

// For "brief.txt" either "brief.txt - WordPad" or "brief - WordPad" counts, so a title without the
// extension is recognized too.
bool EditorWindowShown(const std::u16string& withExtension, const std::u16string& withoutExtension) {
  return FindWindowByTitleEnd(withExtension) != kNoWindow ||
         FindWindowByTitleEnd(withoutExtension) != kNoWindow;
}

// Starts program with the document and waits for it; a failed start or an exit code above 0
// is told with the program's file name.
TEditorOutcome RunEditor(const std::u16string& program, const std::u16string& fileName,
                         const std::u16string& path) {
  std::int32_t code = 0;
  RunAndWait(path, code, program, u"", u"", false, kInfinite);
  TEditorOutcome outcome;
  if (code > 0) {
    // This does not fail the edit: EditWorkingCopy shows the line, waits for a key and still
    // returns true, so changes in the copy are stored.
    outcome.StartError =
        Format(u"Fehler %d beim Starten der Datei %s, (Taste)...", {IntToText(code), fileName});
  }
  return outcome;
}

}  // namespace

TEditor FindEditor() {
  const std::u16string found = SearchFile(kEditorFile, EditorSearchList());
  // The empty command sends EditFile to the shell route.
  if (found.empty()) return {};
  return {{found}};
}

TEditorOutcome EditFile(const TEditor& editor, const std::u16string& path) {
  if (!editor.Command.empty()) return RunEditor(editor.Command.front(), kEditorFile, path);
  TScopedHandle process;
  if (!ShellStart(kEditorShellName, path, process)) {
    // The path is joined without a separator, so GetSystemDir must return one at its end.
    return RunEditor(GetSystemDir() + kFallbackEditorFile, kFallbackEditorFile, path);
  }
  WaitForEditorWindow(path, process);
  PlaySystemAsterisk();
  return TEditorOutcome();
}

// Order is precedence, as SearchFile takes the first hit: the fixed folder wins over the search
// path, which wins over the program folders. An empty search path leaves only an empty entry,
// which is skipped.
std::u16string EditorSearchList() {
  std::u16string list = u"c:\\Program Files (x86)\\Windows Nt\\Accessories\\;";
  list += GetSearchPathVariable() + u";";
  list += GetProgramFilesDir() + u"Windows Nt\\Zubehör\\;";
  list += GetProgramFilesDir() + u"Windows Nt\\Accessories\\;";
  list += GetProgramFilesDir() + u"Zubehör\\";
  return list;
}

std::u16string SearchFile(const std::u16string& name, const std::u16string& list) {
  std::size_t start = 0;
  // For "a;b" start goes 0, 2, 4 and the loop ends at 4 > 3; the last entry needs no ";" because
  // end is capped at the list's size.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(u';', start), list.size());
    const std::u16string entry = list.substr(start, end - start);
    start = end + 1;
    // Must come after start has moved on, or the loop would not end, and before back(), which is
    // undefined on an empty string.
    if (entry.empty()) continue;
    std::u16string candidate = entry;
    if (!IsSeparator(entry.back())) candidate += PathSeparators()[0];
    candidate += name;
    if (FileExists(candidate)) return candidate;
  }
  return std::u16string();
}

void WaitForEditorWindow(const std::u16string& path, const TScopedHandle& process) {
  const std::u16string name = ExtractFileName(path, PathSeparators());
  const std::u16string withExtension = EditorTitle(name);
  const std::u16string withoutExtension = EditorTitle(RemoveExtension(name));
  std::this_thread::sleep_for(kFirstLookDelay);
  // A window that shows only during this wait is still caught by the loop below.
  if (!EditorWindowShown(withExtension, withoutExtension)) WaitForProcessEnd(process);
  while (EditorWindowShown(withExtension, withoutExtension)) std::this_thread::sleep_for(kLookInterval);
  // The caller compares the copy's bytes next, so a save still under way at closing gets time to
  // finish.
  std::this_thread::sleep_for(kAfterCloseDelay);
}

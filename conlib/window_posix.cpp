#include "conlib/window.h"
#include "winsys/editors_posix.h"

// The only windows here are the editors that ShellOpen started; the pid is the handle.
TWindow FindWindowByTitleEnd(const std::u16string& title) {
  for (const TEditorWindow& editor : RunningEditorWindows()) {
    if (TitleEndsWith(editor.Title, title)) return static_cast<TWindow>(editor.Pid);
  }
  return kNoWindow;
}

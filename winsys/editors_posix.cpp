#include "winsys/editors_posix.h"

#include <sys/wait.h>

#include <algorithm>

namespace {

std::vector<TEditorWindow>& Editors() {
  static std::vector<TEditorWindow> editors;
  return editors;
}

// waitpid also answers -1 when the child was reaped elsewhere; it is gone as well.
bool HasEnded(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; }

}  // namespace

void AddEditorWindow(pid_t pid, std::u16string title) { Editors().push_back({pid, std::move(title)}); }

std::vector<TEditorWindow> RunningEditorWindows() {
  std::erase_if(Editors(), [](const TEditorWindow& editor) { return HasEnded(editor.Pid); });
  return Editors();
}

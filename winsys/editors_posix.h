#pragma once
// On POSIX the editors that ShellOpen starts stand in for editor windows: each running editor
// is one "window" with a title, and it is gone once the editor has ended.

#include <sys/types.h>

#include <string>
#include <vector>

struct TEditorWindow {
  pid_t Pid;
  std::u16string Title;
};

// The user's editor as a program and its first arguments: the words of $VISUAL, else of
// $EDITOR, else the first of editor, nano and vi found on PATH; empty when there is none.
std::vector<std::string> EditorCommand();

void AddEditorWindow(pid_t pid, std::u16string title);

// The editors still running, oldest first; those that ended are reaped and dropped.
std::vector<TEditorWindow> RunningEditorWindows();

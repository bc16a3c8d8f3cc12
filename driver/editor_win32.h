#pragma once
// The Windows editor's steps, behind EditFile.

#include <string>

#include "conlib/win32.h"

// The search list for WordPad: entries separated by ";".
std::u16string EditorSearchList();

// The first existing file named name along list; empty when there is none. The current folder
// is searched only where list names it: a WordPad.exe planted beside a container must never be
// the one that gets its plain text.
std::u16string SearchFile(const std::u16string& name, const std::u16string& list);

// Returns once no top-level window's title ends with the editor title of the document at path. When no
// such window has shown by the first look, waits for process (the program the shell started)
// to end first, so that an editor with another title is not taken for closed.
void WaitForEditorWindow(const std::u16string& path, const TScopedHandle& process);

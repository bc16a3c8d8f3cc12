#pragma once
// The user's editor on POSIX.

#include <string>
#include <vector>

// The editor as a program and its first arguments: the words of $VISUAL, else of $EDITOR,
// else the first of editor, nano and vi found on PATH; empty when there is none.
std::vector<std::string> EditorCommand();

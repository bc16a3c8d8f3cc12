#pragma once
// The user's editor on POSIX: which program it is, and running it on the terminal.

#include <string>
#include <vector>

// The editor as a program and its first arguments: the words of $VISUAL, else of $EDITOR,
// else the first of editor, nano and vi found on PATH; empty when there is none.
std::vector<std::string> EditorCommand();

// Runs command (no shell in between) with the terminal and the signals as the user had them,
// as system() does: Ctrl+C and Ctrl+\ reach the child alone. On SIGTERM or SIGHUP the child is
// sent SIGHUP and waited for, then TInterruption is raised. True when the program started;
// code is its exit code or 128 + the signal that ended it, else 127 when the program was not
// found and 126 when it could not run, as a shell reports them.
bool RunInTerminal(const std::vector<std::string>& command, int& code);

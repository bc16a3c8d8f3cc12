#pragma once
// Windows only: shell starts whose process can be awaited, and the system folder.

#include <string>

#include "conlib/win32.h"

// Starts file with parameters through the shell's "open", shown normally, without any error
// box of the shell's; false when the shell could not start it. process gets the started
// process where the shell gives one (none when a running program took the document over).
bool ShellStart(const std::u16string& file, const std::u16string& parameters, TScopedHandle& process);

// Returns once process has ended; at once when there is none.
void WaitForProcessEnd(const TScopedHandle& process);

// The system folder (GetSystemDirectoryW) with a trailing backslash; empty text when the
// system does not tell it.
std::u16string GetSystemDir();

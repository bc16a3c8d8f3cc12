#pragma once
// Facts about the running process.

#include <cstdint>
#include <string>
#include <vector>

// The file-name part of the running program's own path, extension included.
std::u16string GetProgramFileName();

// The process's arguments, without the program's own name.
std::vector<std::u16string> GetProcessArguments();

// The character that starts a switch, and whether a switch may be glued to a file name or
// another switch inside one argument. Windows: "/" and yes. POSIX, where "/" separates
// folders: "-" and no.
char16_t SwitchCharacter();
bool SwitchesSplitInsideArguments();

// Characters after which the file-name part of a path begins.
std::u16string_view PathSeparators();

// Keeps the system from showing critical-error boxes; returns the mode that was in force.
std::uint32_t SuppressCriticalErrorBoxes();
void RestoreErrorMode(std::uint32_t mode);

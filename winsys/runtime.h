#pragma once
// Facts about the running process.

#include <cstdint>
#include <string>
#include <vector>

// The first start-up step: standard input, output and error that the process was started
// without are opened on the null device, so no file the program opens takes their place (its
// output landing there, or its reads waiting on it), and input that is not there reads as
// ended. True when standard output was among them: what the program writes then reaches no one.
bool OpenMissingStandardStreams();

// A start-up step, before any key is read: keeps the memory of the process from the user's
// other programs, which could otherwise read the password and the text from it, and out of core
// files. POSIX: the process is not dumpable and its core-file limit is 0. Windows: other
// processes may not read or write its memory. The programs the run starts (the editor) are not
// affected. Where the system refuses, the run goes on as it would have.
void ProtectProcess();

// The file-name part of the running program's own path, extension included.
std::u16string GetProgramFileName();

// The process's arguments, without the program's own name.
std::vector<std::u16string> GetProcessArguments();

// The character that starts a switch, and whether a switch may be glued to a file name or
// another switch inside one argument. Windows: "/" and yes. POSIX, where "/" separates
// folders: "-" and no.
char16_t SwitchCharacter();
bool SwitchesSplitInsideArguments();

// Whether the blanks around an argument are dropped. Windows: yes, as its path rules drop them
// from a name anyway. POSIX: no, a blank is part of a name like any other character.
bool ArgumentBlanksTrimmed();

// Characters after which the file-name part of a path begins.
std::u16string_view PathSeparators();

// Keeps the system from showing critical-error boxes; returns the mode that was in force.
std::uint32_t SuppressCriticalErrorBoxes();
void RestoreErrorMode(std::uint32_t mode);

// Whether "--help", "--version" and "--" (the end of the switches) are known, as every POSIX
// program knows them; the Windows program has its "/" switches only.
bool HasLongOptions();

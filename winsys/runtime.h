#pragma once
// Facts about the running process.

#include <cstdint>
#include <string>
#include <vector>

// The first start-up step: standard input, output and error that the process was started
// without are opened on the null device, so no file the program opens takes their place (its
// output landing there, or its reads waiting on it), and input that is not there reads as
// ended.
void OpenMissingStandardStreams();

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

// The line end of console output: CR LF on Windows; LF on POSIX, where the terminal itself
// puts the cursor back to the start of the line.
std::u16string_view LineEnd();

// Whether "--help", "--version" and "--" (the end of the switches) are known, as every POSIX
// program knows them; the Windows program has its "/" switches only.
bool HasLongOptions();

// How the usage screen names the editor: Wordpad on Windows, the editor variables on POSIX.
std::u16string_view EditorNameForHelp();

// How a run ended.
enum class TRunOutcome {
  Done,     // the operation succeeded, or the usage screen or version was asked for
  Failed,   // the run ended with "Fehler!" or an error line
  Refused,  // wrong arguments, or a file refused before any prompt
  Aborted,  // the user left a prompt with ESC
};

// The process exit code of an outcome. POSIX: 0, 1, 2 and 3 in the order above, so scripts
// can tell them apart. Windows: 0 whatever the outcome.
std::int32_t ExitCodeOf(TRunOutcome outcome);

// The exit code after the run was ended by signal: 128 + its number, as shells report it.
// Windows, which has no signals: 0.
std::int32_t ExitCodeAfterSignal(std::int32_t signal);

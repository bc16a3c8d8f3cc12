#pragma once
// How a run ends and what the process tells its caller about it.

#include <cstdint>
#include <string_view>

// How a run ended.
enum class TRunOutcome {
  Done,     // the operation succeeded, or the usage screen or version was asked for
  Failed,   // the run ended with "Fehler!" or an error line
  Refused,  // wrong arguments, or a file refused before any prompt
  Aborted,  // the user left a prompt with ESC
  Untold,   // the run did not succeed and the console could not show it
};

// The process exit code of an outcome. POSIX: 0, 1, 2 and 3 in the order above, so scripts
// can tell them apart, and 1 for Untold. Windows: 0 for every outcome the console told, 1 for
// Untold, so that a run whose console failed never passes for a success.
std::int32_t ExitCodeOf(TRunOutcome outcome);

// The exit code after the run was ended by signal: 128 + its number, as shells report it.
// Windows, which has no signals: 0.
std::int32_t ExitCodeAfterSignal(std::int32_t signal);

// How the usage screen names the editor: Wordpad on Windows, the editor variables on POSIX.
std::u16string_view EditorNameForHelp();

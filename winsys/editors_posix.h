#pragma once
// The user's editor on POSIX: which program it is, and running it on the terminal.

#include <string>
#include <vector>

// The editor as a program and its first arguments: the words of $VISUAL, else of $EDITOR,
// else the first of editor, nano and vi found on PATH; empty when there is none.
std::vector<std::string> EditorCommand();

// Why a program could not be started.
enum class TStartFailure {
  None,           // it started
  NotFound,       // no such file, or none of that name in the search folders
  NotExecutable,  // a file without the permission to run it
  Folder,         // a folder of that name
  NotAProgram,    // a file in no format the system runs
  Refused,        // the system refused for another reason (Code tells it)
};

// How a program run on the terminal went.
struct TTerminalRun {
  TStartFailure Failure = TStartFailure::None;
  int Code = 0;    // the errno of a failed start, else the program's exit code
  int Signal = 0;  // the signal that ended the program, 0 when it ended by itself
  // The signal that interrupted the run while the program ran (SIGTERM, SIGHUP, or the
  // terminal gone), 0 when none did.
  int Interruption = 0;
  // Interrupted, the program was still running when the run stopped waiting for it.
  bool StillRunning = false;
  // The program set a terminal mode of its own, as a terminal editor does: it used the terminal.
  bool TookTerminal = false;
};

// Runs command (no shell in between, a bare name looked up in $PATH's folders, never in the
// current folder unless PATH names it, and in the system's default path where PATH is unset)
// with the terminal and the signals as the user had them, as system() does: Ctrl+C and
// Ctrl+\ reach the child alone. On SIGTERM or SIGHUP, or when the terminal hangs up, the child
// is sent SIGHUP and given up to a minute to end (terminal editors save what they hold then);
// Interruption tells the signal. Raises TInterruption only for one caught before the start.
TTerminalRun RunInTerminal(const std::vector<std::string>& command);

#pragma once
// The terminal as the program holds it on POSIX. From the first read to the end of the process
// standard input is in the program's own mode: no echo and no line editing, so no typed key is
// ever shown by the terminal, while Ctrl+C, Ctrl+\ and Ctrl+Z still raise their signals. The
// mode the user had comes back on every way out, while the process is stopped, and while
// another program (the editor) has the terminal. Interruptions are only noted here, and the
// program's waits wake up for them.

#include <termios.h>

#include <string>
#include <vector>

// Start-up step: catches the interruption, stop, continue and window-size signals (an
// interruption the shell ignored for this process stays ignored).
void CatchTerminalSignals();

// Switches a terminal on standard input to the program's own mode; the first call notes the
// user's mode. Does nothing where standard input is no terminal.
void EnterOwnTerminalMode();
// Gives the terminal back in the user's mode; safe to call at any time.
void RestoreUserTerminalMode();
// The user's own line-kill character (Ctrl+U unless the user chose another).
unsigned char UserKillCharacter();

// A descriptor that turns readable when a caught signal wakes the program's waits.
int WakeUpDescriptor();
// Takes the pending wake-ups, so the next wait blocks again.
void DrainWakeUps();
// Async-signal-safe: wakes the program's waits.
void WakeUp();

// True once after the terminal's size changed.
bool TakeWindowSizeChange();

// Waits until fd is readable or timeoutMs has passed (-1: no limit); an interruption caught
// meanwhile raises TInterruption. False on time-out.
bool WaitReadable(int fd, int timeoutMs);

// Runs command (no shell in between) with the terminal and the signals as the user had them,
// as system() does: Ctrl+C and Ctrl+\ reach the child alone. On SIGTERM or SIGHUP the child is
// sent SIGHUP and waited for, then TInterruption is raised. True when the program started;
// code is its exit code or 128 + the signal that ended it, else 127 when the program was not
// found and 126 when it could not run, as a shell reports them.
bool RunInTerminal(const std::vector<std::string>& command, int& code);

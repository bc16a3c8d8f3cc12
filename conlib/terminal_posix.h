#pragma once
// The terminal as the program holds it on POSIX. From the first read to the end of the process
// standard input is in the program's own mode: no echo and no line editing, so no typed key is
// ever shown by the terminal, while Ctrl+C, Ctrl+\ and Ctrl+Z still raise their signals. The
// mode the user had comes back on every way out, while the process is stopped, and while
// another program (the editor) has the terminal. Interruptions are only noted here, and the
// program's waits wake up for them.

#include <signal.h>
#include <termios.h>

// Start-up step: catches the interruption, stop, continue and window-size signals (an
// interruption the shell ignored for this process stays ignored).
void CatchTerminalSignals();

// Switches a terminal on standard input to the program's own mode; the first call notes the
// user's mode. Does nothing where standard input is no terminal.
void EnterOwnTerminalMode();
// Gives the terminal back in the user's mode; safe to call at any time. From the background it
// leaves the terminal alone: the shell that has it sets its own mode.
void RestoreUserTerminalMode();
// True when the terminal is no longer in the user's mode: a program it was lent to (a terminal
// editor) has set its own.
bool TerminalModeChanged();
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

// While another program (the editor) has the terminal: the user's mode, and Ctrl+C and
// Ctrl+\ are the other program's alone; a child that ends or stops wakes the program's waits.
// A stopped job continued in the background, the other program may set the terminal's mode
// there, which stops the whole job (SIGTTOU): this program is not stopped by it. Everything
// comes back when the scope ends.
class TTerminalLent {
 public:
  TTerminalLent();
  TTerminalLent(const TTerminalLent&) = delete;
  TTerminalLent& operator=(const TTerminalLent&) = delete;
  ~TTerminalLent();

 private:
  bool FOwnMode;
  struct sigaction FInterrupt;
  struct sigaction FQuit;
  struct sigaction FTerminalOutput;
};

// True when the program's process group has the terminal (it runs in the foreground).
bool HoldsTerminal();

// True when an interruption was caught and not yet acted on (CheckInterruption raises it).
bool InterruptionCaught();
// The interruption signal caught and not yet acted on, 0 when none was.
int CaughtInterruption();

// Where the terminal the program took its keys from has gone (closed, hung up), notes SIGHUP
// as caught, as the system sends it only to the terminal's session leader, which need not be
// this process.
void NoteTerminalHangUp();
// Standard input where the program took keys from it as a terminal, else -1: a wait that
// polls it (with no events asked for) wakes up when the terminal hangs up.
int TerminalDescriptor();

// True for the signals that end the program's run: SIGINT, SIGTERM, SIGHUP and SIGQUIT.
bool IsInterruptionSignal(int signal);

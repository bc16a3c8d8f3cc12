#pragma once
// Interruptions of the run by the system. POSIX: SIGINT, SIGTERM, SIGHUP and SIGQUIT are caught
// and acted on where the program waits (for keys, for the editor) and once more at its end, so
// the working copy can be settled before the process ends. Windows: Ctrl+C, Ctrl+Break and the
// closing of the console are acted on at once, on the system's own thread, through the
// console's interrupt handler (conlib/console.h).

class TInterruption {
 public:
  explicit TInterruption(int signal) : FSignal(signal) {}
  int Signal() const { return FSignal; }

 private:
  int FSignal;
};

// Raises TInterruption when an interruption was caught and not yet acted on.
void CheckInterruption();

#pragma once
// The operation the command line chose, with the edit cycle.

#include <string>

// True when the operation completed and wrote its closing "OK."; false when it failed or the
// user aborted (the run record's UserAborted tells which).
bool RunOperation();

// Removes the working copy and its folder, unless the copy is kept, and names what of them
// could not go (another program holds it), with the cause; such a copy is then kept.
void RemoveFinishedWorkingCopy();

// After an interruption: a working copy changed in the editor and not yet stored is kept and
// named where the user can still read it; any other goes at exit.
void SettleInterruptedRun();

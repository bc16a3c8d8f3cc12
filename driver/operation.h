#pragma once

// Carries out the operation the command line chose. True when it completed and wrote its
// closing "OK."; false when it failed or the user aborted (State.UserAborted tells which).
bool RunOperation();

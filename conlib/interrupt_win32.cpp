#include "conlib/interrupt.h"

// Ctrl+C, Ctrl+Break and the closing of the console are settled by the console's interrupt
// handler as they come; none is left waiting here.
void CheckInterruption() {}

#include "conlib/interrupt.h"

// Ctrl+C and the closing of the console end the process through the system's own handler.
void CheckInterruption() {}

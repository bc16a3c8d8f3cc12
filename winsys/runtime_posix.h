#pragma once
// What the POSIX process protection leaves to the programs the run starts.

#include <sys/types.h>

// Gives the started program child the core-file limit the user had before ProtectProcess set
// this process's to 0: the editor runs as it would without this program.
void GiveUserCoreLimit(pid_t child);

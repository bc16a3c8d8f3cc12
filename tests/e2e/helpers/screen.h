#pragma once
// What the stand-in editor needs of the platform: a clock, and a full-screen session.

#include <cstdint>

std::int64_t NowNanoseconds();
// Holds the terminal as a full-screen editor does until the key is read; the keys typed after
// it stay for the next reader.
void RunFullScreenUntil(char key);
// At a terminal (POSIX), sets a mode of its own on it, as a terminal editor does at its start,
// and leaves it so: the run that lent the terminal sees it was used, and puts it back itself.
void TakeTerminal();

#include "conlib/window.h"

// The editor here is a child process on the terminal, never a window to look for.
TWindow FindWindowByTitleEnd(const std::u16string&) { return kNoWindow; }

#include <chrono>

#include "screen.h"

std::int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The Windows program's editor has a window of its own; nothing to hold here.
void RunFullScreenUntil(char) {}

void TakeTerminal() {}

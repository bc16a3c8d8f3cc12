#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "screen.h"

namespace {

void Put(const char* text) { [[maybe_unused]] const ssize_t ignored = write(STDOUT_FILENO, text, std::strlen(text)); }

}  // namespace

std::int64_t NowNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void RunFullScreenUntil(char key) {
  signal(SIGINT, SIG_IGN);
  termios saved;
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  Put("\x1b[?1049h\x1b[H\x1b[2JStand-in editor");
  char c = 0;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != key) {
  }
  Put("\x1b[?1049l\r");
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

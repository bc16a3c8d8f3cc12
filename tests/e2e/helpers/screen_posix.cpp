/*
 * Runs a full-screen session on the terminal and reads the wall clock. RunFullScreenUntil saves
 * the terminal settings in gSaved before changing them, and LeaveScreen puts them back whether the
 * key, the end of input or a signal ends the session. TakeTerminal saves nothing and leaves echo
 * off.
 */
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "screen.h"

namespace {

termios gSaved;
bool gTerminal = false;

void Put(const char* text) {
  [[maybe_unused]] const ssize_t ignored = write(STDOUT_FILENO, text, std::strlen(text));
}

// Screen and terminal back, as an editor does when its terminal hangs up or it is told to end.
void LeaveScreen() {
  Put("\x1b[?1049l\r");
  if (gTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
}

void EndBySignal(int signal) {
  LeaveScreen();
  // _exit runs no exit handlers and flushes no streams, which a signal handler must not do;
  // SIGTERM (15) gives exit code 143.
  _exit(128 + signal);
}

}  // namespace

std::int64_t NowNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void RunFullScreenUntil(char key) {
  signal(SIGINT, SIG_IGN);
  signal(SIGHUP, EndBySignal);
  signal(SIGTERM, EndBySignal);
  gTerminal = tcgetattr(STDIN_FILENO, &gSaved) == 0;
  if (gTerminal) {
    termios raw = gSaved;
    // ISIG stays set, so Ctrl+C still raises SIGINT, which is ignored here, instead of arriving as
    // a byte.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  Put("\x1b[?1049h\x1b[H\x1b[2JStand-in editor");
  char c = 0;
  while (read(STDIN_FILENO, &c, 1) == 1 && c != key) {
  }
  LeaveScreen();
}

void TakeTerminal() {
  termios mode;
  if (tcgetattr(STDIN_FILENO, &mode) != 0) return;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

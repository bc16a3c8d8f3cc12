#include "conlib/terminal_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "conlib/interrupt.h"

namespace {

constexpr int kInput = STDIN_FILENO;
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

termios gUserMode;
termios gOwnMode;
volatile sig_atomic_t gHaveUserMode = 0;
volatile sig_atomic_t gOwnModeOn = 0;
volatile sig_atomic_t gCaught = 0;
volatile sig_atomic_t gContinued = 0;
volatile sig_atomic_t gWindowChanged = 0;
int gWake[2] = {-1, -1};

// Only the process group that has the terminal may set its mode; from the background the call
// stops the process by SIGTTOU.
bool HoldsTerminalNow() { return tcgetpgrp(kInput) == getpgrp(); }

void ApplyMode(const termios& mode) { tcsetattr(kInput, TCSANOW, &mode); }

// A run stopped while the editor had the terminal may be ended from the background (kill %1):
// there the terminal is the shell's, which sets its own mode, and a mode set from there would
// stop the run again.
void ApplyModeInForeground(const termios& mode) {
  if (HoldsTerminalNow()) ApplyMode(mode);
}

void OnInterruption(int signal) {
  if (gCaught == 0) gCaught = signal;
  WakeUp();
}

void OnWindowChange(int) { gWindowChanged = 1; }

void Catch(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// The user gets the terminal back while the process is stopped, and the program its own
// mode again once it goes on. The shell may see the job stopped (its first process stopped)
// and take the terminal back, or even continue the job, before this handler gets to its stop:
// the user's mode is then the shell's to set, and a stop after that continue would never end.
void OnStop(int) {
  const int savedErrno = errno;
  gContinued = 0;
  if (gOwnModeOn && HoldsTerminalNow()) ApplyMode(gUserMode);
  signal(SIGTSTP, SIG_DFL);
  // With SIGCONT held, a continue that comes after the look at gContinued still throws the
  // pending stop away.
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGCONT);
  sigprocmask(SIG_BLOCK, &held, nullptr);
  if (!gContinued) raise(SIGTSTP);
  sigaddset(&held, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &held, nullptr);  // stops here until SIGCONT
  Catch(SIGTSTP, OnStop);
  if (gOwnModeOn) ApplyMode(gOwnMode);
  errno = savedErrno;
}

// Also after a stop that could not be caught (SIGSTOP). Continued in the background, the
// process stops here by SIGTTOU until it has the terminal again.
void OnContinue(int) {
  const int savedErrno = errno;
  gContinued = 1;
  if (gOwnModeOn) ApplyMode(gOwnMode);
  errno = savedErrno;
}

bool IsIgnored(int signal) {
  struct sigaction current;
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// The pipe through which the signal handlers wake the waits.
void OpenWakeUps() {
  if (gWake[0] < 0 && pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) gWake[0] = gWake[1] = -1;
}

}  // namespace

TTerminalLent::TTerminalLent() : FOwnMode(gOwnModeOn != 0) {
  OpenWakeUps();
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &FInterrupt);
  sigaction(SIGQUIT, &ignore, &FQuit);
  sigaction(SIGTTOU, &ignore, &FTerminalOutput);
  Catch(SIGCHLD, [](int) { WakeUp(); });
  if (FOwnMode) {
    gOwnModeOn = 0;
    ApplyMode(gUserMode);
  }
}

TTerminalLent::~TTerminalLent() {
  if (FOwnMode) {
    gOwnModeOn = 1;
    ApplyModeInForeground(gOwnMode);
  }
  signal(SIGCHLD, SIG_DFL);
  sigaction(SIGINT, &FInterrupt, nullptr);
  sigaction(SIGQUIT, &FQuit, nullptr);
  // An interrupted run only ends now, perhaps from the background, where its last lines must
  // not stop it.
  if (gCaught == 0) sigaction(SIGTTOU, &FTerminalOutput, nullptr);
}

bool HoldsTerminal() { return HoldsTerminalNow(); }

bool InterruptionCaught() { return gCaught != 0; }

int CaughtInterruption() { return gCaught; }

bool IsInterruptionSignal(int signal) {
  for (const int interruption : kInterruptions) {
    if (signal == interruption) return true;
  }
  return false;
}

int TerminalDescriptor() { return gHaveUserMode ? kInput : -1; }

void NoteTerminalHangUp() {
  if (!gHaveUserMode || gCaught != 0) return;
  pollfd fd = {kInput, POLLIN, 0};
  if (poll(&fd, 1, 0) == 1 && (fd.revents & (POLLHUP | POLLERR)) != 0) gCaught = SIGHUP;
}

void CatchTerminalSignals() {
  OpenWakeUps();
  for (const int signal : kInterruptions) {
    if (!IsIgnored(signal)) Catch(signal, OnInterruption);
  }
  Catch(SIGTSTP, OnStop);
  Catch(SIGCONT, OnContinue);
  Catch(SIGWINCH, OnWindowChange);
}

void EnterOwnTerminalMode() {
  if (gOwnModeOn || !isatty(kInput)) return;
  if (!gHaveUserMode) {
    if (tcgetattr(kInput, &gUserMode) != 0) return;
    gOwnMode = gUserMode;
    gOwnMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    gOwnMode.c_lflag |= ISIG;
    gOwnMode.c_cc[VMIN] = 1;
    gOwnMode.c_cc[VTIME] = 0;
    gHaveUserMode = 1;
  }
  // TCSANOW keeps keys typed ahead; a flush would throw them away.
  gOwnModeOn = 1;
  ApplyMode(gOwnMode);
}

void RestoreUserTerminalMode() {
  if (!gHaveUserMode) return;
  gOwnModeOn = 0;
  ApplyModeInForeground(gUserMode);
}

bool TerminalModeChanged() {
  termios now;
  if (!gHaveUserMode || tcgetattr(kInput, &now) != 0) return false;
  return now.c_iflag != gUserMode.c_iflag || now.c_oflag != gUserMode.c_oflag ||
         now.c_lflag != gUserMode.c_lflag || now.c_cc[VMIN] != gUserMode.c_cc[VMIN] ||
         now.c_cc[VTIME] != gUserMode.c_cc[VTIME];
}

unsigned char UserKillCharacter() {
  constexpr unsigned char kCtrlU = 0x15;
  if (!gHaveUserMode || gUserMode.c_cc[VKILL] == _POSIX_VDISABLE) return kCtrlU;
  return gUserMode.c_cc[VKILL];
}

int WakeUpDescriptor() { return gWake[0]; }

void DrainWakeUps() {
  char buffer[64];
  while (gWake[0] >= 0 && read(gWake[0], buffer, sizeof buffer) > 0) {
  }
}

void WakeUp() {
  const int savedErrno = errno;
  if (gWake[1] >= 0) {
    [[maybe_unused]] const ssize_t ignored = write(gWake[1], "", 1);
  }
  errno = savedErrno;
}

bool TakeWindowSizeChange() {
  if (!gWindowChanged) return false;
  gWindowChanged = 0;
  return true;
}

void CheckInterruption() {
  if (gCaught != 0) throw TInterruption(gCaught);
}

bool WaitReadable(int fd, int timeoutMs) {
  for (;;) {
    CheckInterruption();
    pollfd fds[2] = {{fd, POLLIN, 0}, {gWake[0], POLLIN, 0}};
    const int ready = poll(fds, gWake[0] >= 0 ? 2 : 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    if (fds[1].revents != 0) {
      DrainWakeUps();
      continue;
    }
    return true;
  }
}

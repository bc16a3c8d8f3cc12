#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "conlib/codepage.h"
#include "conlib/console.h"
#include "conlib/inputqueue.h"
#include "conlib/runerror.h"
#include "conlib/text.h"
#include "conlib/unicode.h"

namespace {

constexpr int kInput = STDIN_FILENO;
constexpr int kOutput = STDOUT_FILENO;
// How long the rest of an escape sequence, or the terminal's answer, may take to arrive.
constexpr int kSequenceWaitMs = 50;
constexpr int kAnswerWaitMs = 500;

termios gSavedMode;
struct sigaction gSavedInterrupt;

void RestoreModeAndInterrupt(int signal) {
  tcsetattr(kInput, TCSANOW, &gSavedMode);
  sigaction(SIGINT, &gSavedInterrupt, nullptr);
  raise(signal);
}

// Non-canonical, no-echo terminal input for the time of one read. Ctrl+C still ends the
// program, and leaves the terminal as it was.
class TKeyMode {
 public:
  TKeyMode() {
    if (tcgetattr(kInput, &gSavedMode) != 0) return;
    struct sigaction interrupt = {};
    interrupt.sa_handler = RestoreModeAndInterrupt;
    interrupt.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &interrupt, &gSavedInterrupt);
    termios mode = gSavedMode;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    // TCSANOW keeps keys typed ahead; a flush would throw them away.
    FActive = tcsetattr(kInput, TCSANOW, &mode) == 0;
    if (!FActive) sigaction(SIGINT, &gSavedInterrupt, nullptr);
  }
  TKeyMode(const TKeyMode&) = delete;
  TKeyMode& operator=(const TKeyMode&) = delete;
  ~TKeyMode() {
    if (!FActive) return;
    tcsetattr(kInput, TCSANOW, &gSavedMode);
    sigaction(SIGINT, &gSavedInterrupt, nullptr);
  }

 private:
  bool FActive = false;
};

bool WaitReadable(int timeoutMs) {
  pollfd fd = {kInput, POLLIN, 0};
  int ready;
  while ((ready = poll(&fd, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  return ready > 0;
}

std::size_t ReadFd(int fd, char* buffer, std::size_t count) {
  ssize_t got;
  while ((got = read(fd, buffer, count)) < 0 && errno == EINTR) {
  }
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw TRunError(kInOutErrorKind, Format(u"E/A-Fehler %d", {IntToText(errno)}));
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

class TPosixConsole final : public TConsoleDevice {
 public:
  TPosixConsole()
      : FInputIsTerminal(isatty(kInput) == 1),
        FOutputIsTerminal(isatty(kOutput) == 1),
        FPiped([](char* buffer, std::size_t count) { return ReadFd(kInput, buffer, count); },
               [](std::string_view bytes) { return DecodeText(bytes, TCodePage::ConsoleInput); }) {
    // A reader that went away shows as a failed write, not as a silent death.
    signal(SIGPIPE, SIG_IGN);
    winsize size;
    if (FOutputIsTerminal && ioctl(kOutput, TIOCGWINSZ, &size) == 0) FWindowWidth = size.ws_col;
  }

  void Write(std::u16string_view text) override { WriteAll(kOutput, EncodeText(text, TCodePage::ConsoleOutput)); }

  char16_t ReadKey() override {
    if (!FInputIsTerminal) return FPiped.ReadKey();
    if (FLowSurrogate != 0) return std::exchange(FLowSurrogate, 0);
    TKeyMode keyMode;
    for (;;) {
      const int byte = NextByte(-1);
      if (byte < 0) return kKeyEscape;
      const char16_t key = Interpret(static_cast<unsigned char>(byte));
      if (key != 0) return key;
    }
  }

  std::u16string ReadLine() override {
    if (!FInputIsTerminal) return FPiped.ReadLine();
    std::string bytes;
    int byte;
    while ((byte = NextByte(-1)) >= 0 && byte != '\n') bytes += static_cast<char>(byte);
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    return DecodeText(bytes, TCodePage::ConsoleInput);
  }

  bool NoConsole() const override { return !FOutputIsTerminal; }
  std::int32_t WindowWidth() const override { return FWindowWidth; }

  std::int32_t CursorX() override {
    std::int32_t x = 0, y = 0;
    return QueryCursor(x, y) ? x : 0;
  }

  std::int32_t CursorY() override {
    std::int32_t x = 0, y = 0;
    return QueryCursor(x, y) ? y : 0;
  }

  void GotoXY(std::int32_t x, std::int32_t y) override {
    if (!FOutputIsTerminal || x < 1 || y < 1) return;
    const std::u16string move = Format(u"\x1b[%d;%dH", {IntToText(y), IntToText(x)});
    WriteAll(kOutput, EncodeUtf8(move));
  }

  // The bell goes to the terminal itself, never as a byte into redirected output.
  void Signal(TConsoleSignal) override {
    const int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return;
    [[maybe_unused]] const ssize_t ignored = write(terminal, "\a", 1);
    close(terminal);
  }

 private:
  // The next byte typed, waiting up to timeoutMs (-1: without limit); -1 when none came.
  int NextByte(int timeoutMs) {
    if (FTyped.empty()) {
      if (timeoutMs >= 0 && !WaitReadable(timeoutMs)) return -1;
      char buffer[256];
      const std::size_t got = ReadFd(kInput, buffer, sizeof buffer);
      if (got == 0) return -1;
      FTyped.append(buffer, got);
    }
    const unsigned char byte = FTyped.front();
    FTyped.erase(0, 1);
    return byte;
  }

  // The key a byte begins; 0 for bytes that make no key (escape sequences, NUL).
  char16_t Interpret(unsigned char byte) {
    switch (byte) {
      case 0x1B: return SkipEscapeSequence() ? 0 : kKeyEscape;
      case 0x7F:
      case 0x08: return kKeyBackspace;
      case '\r':
      case '\n': return kKeyEnter;
      case 0: return 0;
    }
    return DecodeCharacter(byte);
  }

  // Cursor and function keys arrive as ESC [ ... final or ESC O x; a lone ESC is the key.
  bool SkipEscapeSequence() {
    const int next = NextByte(kSequenceWaitMs);
    if (next == '[') {
      int byte;
      while ((byte = NextByte(kSequenceWaitMs)) >= 0 && !(byte >= 0x40 && byte <= 0x7E)) {
      }
      return true;
    }
    if (next == 'O') {
      NextByte(kSequenceWaitMs);
      return true;
    }
    if (next >= 0) FTyped.insert(FTyped.begin(), static_cast<char>(next));
    return false;
  }

  char16_t DecodeCharacter(unsigned char lead) {
    std::string bytes(1, static_cast<char>(lead));
    if (AnsiIsUtf8()) {
      const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
      for (int i = 0; i < more; ++i) {
        const int byte = NextByte(kSequenceWaitMs);
        if (byte < 0) break;
        bytes += static_cast<char>(byte);
      }
    }
    const std::u16string text = DecodeText(bytes, TCodePage::ConsoleInput);
    if (text.empty()) return 0;
    if (text.size() > 1) FLowSurrogate = text[1];
    return text[0];
  }

  // Asks the terminal where the cursor stands; keys typed meanwhile stay queued.
  bool QueryCursor(std::int32_t& x, std::int32_t& y) {
    if (!FInputIsTerminal || !FOutputIsTerminal) return false;
    TKeyMode keyMode;
    WriteAll(kOutput, "\x1b[6n");
    std::string before;
    int byte;
    while ((byte = NextByte(kAnswerWaitMs)) >= 0) {
      if (byte != 0x1B) {
        before += static_cast<char>(byte);
        continue;
      }
      std::string answer;
      while ((byte = NextByte(kAnswerWaitMs)) >= 0 && byte != 'R' && answer.size() < 16) answer += static_cast<char>(byte);
      int row, column;
      if (byte == 'R' && std::sscanf(answer.c_str(), "[%d;%d", &row, &column) == 2) {
        FTyped.insert(0, before);
        x = column;
        y = row;
        return true;
      }
      before += '\x1b' + answer;
    }
    FTyped.insert(0, before);
    return false;
  }

  const bool FInputIsTerminal;
  const bool FOutputIsTerminal;
  std::int32_t FWindowWidth = 0;
  std::string FTyped;  // bytes from the terminal not yet taken
  char16_t FLowSurrogate = 0;
  TInputQueue FPiped;
};

}  // namespace

std::unique_ptr<TConsoleDevice> CreateSystemConsole() { return std::make_unique<TPosixConsole>(); }

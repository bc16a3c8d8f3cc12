#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "conlib/codepage.h"
#include "conlib/console.h"
#include "conlib/inputqueue.h"
#include "conlib/interrupt.h"
#include "conlib/posix.h"
#include "conlib/runerror.h"
#include "conlib/secret.h"
#include "conlib/terminal_posix.h"
#include "conlib/text.h"
#include "conlib/unicode.h"

namespace {

constexpr int kInput = STDIN_FILENO;
constexpr int kOutput = STDOUT_FILENO;
// How long the rest of a key's byte sequence may take to arrive.
constexpr int kSequenceWaitMs = 50;
constexpr int kTabWidth = 8;

std::size_t ReadFd(int fd, char* buffer, std::size_t count) {
  ssize_t got;
  while ((got = read(fd, buffer, count)) < 0 && errno == EINTR) {
  }
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// Keys from a pipe or a file wake up for interruptions as the terminal's keys do.
std::size_t ReadWaking(char* buffer, std::size_t count) {
  if (!WaitReadable(kInput, -1)) return 0;
  return ReadFd(kInput, buffer, count);
}

void WriteAllOrRaise(int fd, std::string_view bytes) {
  if (!WriteAll(fd, bytes)) throw TRunError(kInOutErrorKind, Format(u"E/A-Fehler %d", {IntToText(errno)}));
}

// Columns a character takes on a terminal: none for combining marks and zero-width
// characters, two for the East Asian wide ranges, one for the rest.
int ColumnsOf(char32_t c) {
  const auto in = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
  if (in(0x0300, 0x036F) || in(0x1AB0, 0x1AFF) || in(0x1DC0, 0x1DFF) || in(0x200B, 0x200F) ||
      in(0x20D0, 0x20FF) || in(0xFE20, 0xFE2F)) {
    return 0;
  }
  if (in(0x1100, 0x115F) || in(0x2E80, 0xA4CF) || in(0xAC00, 0xD7A3) || in(0xF900, 0xFAFF) ||
      in(0xFE30, 0xFE4F) || in(0xFF00, 0xFF60) || in(0xFFE0, 0xFFE6) || in(0x1F300, 0x1F64F) ||
      in(0x1F900, 0x1F9FF) || in(0x20000, 0x3FFFD)) {
    return 2;
  }
  return 1;
}

// Where the cursor stands, followed from every character the program writes, so the terminal
// is never asked (many do not answer). A character written in the last column leaves the cursor
// there until the next one, as terminals do; the position reported is then the next row's start.
class TCursorTrack {
 public:
  void SetWidth(std::int32_t width) { FWidth = width; }
  std::int32_t Width() const { return FWidth; }
  std::int32_t X() const { return FPending ? 1 : FColumn; }
  std::int32_t Y() const { return FPending ? FRow + 1 : FRow; }
  std::int32_t Row() const { return FRow; }
  std::int32_t Column() const { return FColumn; }
  bool Pending() const { return FPending; }
  void MoveTo(std::int32_t x, std::int32_t y) {
    FColumn = x;
    FRow = y;
    FPending = false;
  }

  void Pass(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      char32_t c = text[i];
      if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
        c = JoinSurrogates(c, text[++i]);
      Pass(c);
    }
  }

 private:
  void Pass(char32_t c) {
    switch (c) {
      case u'\r':
        MoveTo(1, FRow);
        return;
      case u'\n':
        MoveTo(1, FRow + 1);
        return;  // the terminal adds the carriage return
      case u'\b':
        if (!FPending && FColumn > 1) --FColumn;
        FPending = false;
        return;
      case u'\t':
        Advance(kTabWidth - (FColumn - 1) % kTabWidth);
        return;
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return;
    Advance(ColumnsOf(c));
  }

  void Advance(int columns) {
    if (columns == 0) return;
    if (FPending || (FWidth > 0 && FColumn + columns - 1 > FWidth)) MoveTo(1, FRow + 1);
    FColumn += columns;
    if (FWidth > 0 && FColumn > FWidth) {
      FColumn = FWidth;
      FPending = true;
    }
  }

  std::int32_t FWidth = 0;
  std::int32_t FColumn = 1;
  std::int32_t FRow = 1;
  bool FPending = false;
};

// A terminal that understands the VT100 cursor moves; "dumb" ones understand only the backspace.
bool TerminalMovesCursor() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

class TPosixConsole final : public TConsoleDevice {
 public:
  TPosixConsole()
      : FInputIsTerminal(isatty(kInput) == 1),
        FOutputIsTerminal(isatty(kOutput) == 1),
        FMovesCursor(TerminalMovesCursor()),
        FPiped(ReadWaking,
               [](std::string_view bytes) { return DecodeTextExactly(bytes, TCodePage::ConsoleInput); }) {
    // A reader that went away shows as a failed write, not as a silent death.
    signal(SIGPIPE, SIG_IGN);
    CatchTerminalSignals();
    TakeWidth();
  }
  TPosixConsole(const TPosixConsole&) = delete;
  TPosixConsole& operator=(const TPosixConsole&) = delete;
  ~TPosixConsole() override { RestoreUserTerminalMode(); }

  void Write(std::u16string_view text) override {
    if (TakeWindowSizeChange()) TakeWidth();
    FCursor.Pass(text);
    WriteAllOrRaise(kOutput, EncodeText(text, TCodePage::ConsoleOutput));
  }

  char16_t ReadKey() override {
    if (!FInputIsTerminal) return FPiped.ReadKey();
    if (FLowSurrogate != 0) return std::exchange(FLowSurrogate, 0);
    EnterOwnTerminalMode();
    for (;;) {
      const int byte = NextByte(-1);
      if (byte < 0) return kKeyEscape;
      const char16_t key = Interpret(static_cast<unsigned char>(byte));
      if (key != 0) return key;
    }
  }

  // Only for keys from a pipe or a file: the console library edits a terminal's lines itself.
  TSecretText ReadLine() override { return FPiped.ReadLine(); }

  TLineReading LineReading() const override {
    return FInputIsTerminal ? TLineReading::ByKeys : TLineReading::Unechoed;
  }
  char16_t ClearLineKey() const override { return FInputIsTerminal ? UserKillCharacter() : 0; }
  bool InputEnded() const override { return FEnded; }

  bool NoConsole() const override { return !FOutputIsTerminal; }

  std::int32_t WindowWidth() const override {
    if (TakeWindowSizeChange()) TakeWidth();
    return FCursor.Width();
  }

  std::int32_t CursorX() override { return FCursor.X(); }
  std::int32_t CursorY() override { return FCursor.Y(); }

  // Moves relative to where the cursor stands: backspaces inside the row, else the VT100 moves.
  void GotoXY(std::int32_t x, std::int32_t y) override {
    const std::int32_t width = WindowWidth();
    if (!FOutputIsTerminal || x < 1 || y < 1 || (width > 0 && x > width)) return;
    if (y == FCursor.Row() && !FCursor.Pending() && x <= FCursor.Column()) {
      WriteAllOrRaise(kOutput, std::string(FCursor.Column() - x, '\b'));
    } else {
      if (!FMovesCursor) return;
      std::u16string move;
      if (y != FCursor.Row()) {
        move +=
            Format(u"\x1b[%d%s", {IntToText(std::abs(y - FCursor.Row())), y < FCursor.Row() ? u"A" : u"B"});
      }
      move += u"\r";
      if (x > 1) move += Format(u"\x1b[%dC", {IntToText(x - 1)});
      WriteAllOrRaise(kOutput, EncodeUtf8(move));
    }
    FCursor.MoveTo(x, y);
  }

  // The bell goes to the terminal itself, never as a byte into redirected output.
  void Signal(TConsoleSignal) override {
    const int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return;
    [[maybe_unused]] const ssize_t ignored = write(terminal, "\a", 1);
    close(terminal);
  }

 private:
  void TakeWidth() const {
    winsize size;
    if (FOutputIsTerminal && ioctl(kOutput, TIOCGWINSZ, &size) == 0) FCursor.SetWidth(size.ws_col);
  }

  // The next byte typed, waiting up to timeoutMs (-1: without limit); -1 when none came.
  int NextByte(int timeoutMs) {
    if (FTyped.empty()) {
      if (FEnded || !WaitReadable(kInput, timeoutMs)) return -1;
      char buffer[256];
      const std::size_t got = ReadFd(kInput, buffer, sizeof buffer);
      if (got == 0) {
        // A terminal in the program's mode ends only when it goes away.
        if (FInputIsTerminal) {
          NoteTerminalHangUp();
          CheckInterruption();
        }
        FEnded = true;
        return -1;
      }
      FTyped.append(buffer, got);
      WipeMemory(buffer, got);
    }
    const unsigned char byte = FTyped.front();
    FTyped.EraseFront(1);
    return byte;
  }

  // The key a byte begins; 0 for bytes that make no key (key sequences, NUL).
  char16_t Interpret(unsigned char byte) {
    switch (byte) {
      case 0x1B:
        return SkipKeySequence() ? 0 : kKeyEscape;
      case 0x7F:
      case 0x08:
        return kKeyBackspace;
      case '\r':
      case '\n':
        return kKeyEnter;
      case 0:
        return 0;
    }
    return DecodeCharacter(byte);
  }

  // ESC alone is the key; ESC followed at once by more bytes is a key that sends a sequence
  // (cursor and function keys as ESC [ ... final or ESC O x, Alt+key as ESC and the key's
  // character), taken as a whole and ignored.
  bool SkipKeySequence() {
    const int next = NextByte(kSequenceWaitMs);
    if (next < 0) return false;
    if (next == '[') {
      int byte;
      while ((byte = NextByte(kSequenceWaitMs)) >= 0 && !(byte >= 0x40 && byte <= 0x7E)) {
      }
    } else if (next == 'O') {
      NextByte(kSequenceWaitMs);
    } else if (next == 0x1B) {
      SkipKeySequence();
    } else if (next >= 0xC0) {
      DecodeCharacter(static_cast<unsigned char>(next));
      FLowSurrogate = 0;
    }
    return true;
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
    std::optional<std::u16string> decoded = DecodeTextExactly(bytes, TCodePage::ConsoleInput);
    WipeMemory(bytes.data(), bytes.size());
    if (!decoded) return kKeyUndecodable;
    std::u16string& text = *decoded;
    const char16_t first = text.empty() ? 0 : text[0];
    if (text.size() > 1) FLowSurrogate = text[1];
    WipeText(text);
    return first;
  }

  const bool FInputIsTerminal;
  const bool FOutputIsTerminal;
  const bool FMovesCursor;
  mutable TCursorTrack FCursor;  // the width follows the terminal's size
  TSecretChars FTyped;           // bytes from the terminal not yet taken
  char16_t FLowSurrogate = 0;
  bool FEnded = false;
  TInputQueue FPiped;
};

}  // namespace

std::unique_ptr<TConsoleDevice> CreateSystemConsole() { return std::make_unique<TPosixConsole>(); }

std::u16string_view LineEnd() { return u"\n"; }

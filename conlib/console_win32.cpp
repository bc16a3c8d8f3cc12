#include "conlib/codepage.h"
#include "conlib/console.h"
#include "conlib/inputqueue.h"
#include "conlib/runerror.h"
#include "conlib/secret.h"
#include "conlib/text.h"
#include "conlib/win32.h"

// After the Windows headers, which it needs.
#include <mmsystem.h>

#include <algorithm>
#include <atomic>

namespace {

constexpr DWORD kLineInputModes = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;

// The console modes as the program found them, for the interrupt handler to put back.
struct TFoundModes {
  HANDLE Input = nullptr;
  HANDLE Output = nullptr;
  DWORD InputMode = 0;
  DWORD OutputMode = 0;
  bool HaveInput = false;
  bool HaveOutput = false;
} gFound;
std::atomic<bool> gInterrupted{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  // A second event while the first is being handled waits for the end the first one brings.
  if (gInterrupted.exchange(true)) Sleep(INFINITE);
  if (gFound.HaveInput) SetConsoleMode(gFound.Input, gFound.InputMode);
  if (gFound.HaveOutput) SetConsoleMode(gFound.Output, gFound.OutputMode);
  ConsoleInterrupted();
  ExitProcess(0);
}

// The console's own line editing and echo for the time of one line read.
class TLineInputMode {
 public:
  explicit TLineInputMode(HANDLE input) : FInput(input), FActive(GetConsoleMode(input, &FSaved) != 0) {
    if (FActive) SetConsoleMode(input, FSaved | kLineInputModes);
  }
  TLineInputMode(const TLineInputMode&) = delete;
  TLineInputMode& operator=(const TLineInputMode&) = delete;
  ~TLineInputMode() {
    if (FActive) SetConsoleMode(FInput, FSaved);
  }

 private:
  HANDLE FInput;
  DWORD FSaved = 0;
  bool FActive;
};

bool IsConsoleHandle(HANDLE handle) {
  DWORD mode;
  return GetConsoleMode(handle, &mode) != 0;
}

void SetModeBit(HANDLE handle, DWORD bit) {
  DWORD mode;
  if (GetConsoleMode(handle, &mode)) SetConsoleMode(handle, mode | bit);
}

class TWin32Console final : public TConsoleDevice {
 public:
  TWin32Console()
      : FInput(GetStdHandle(STD_INPUT_HANDLE)),
        FOutput(GetStdHandle(STD_OUTPUT_HANDLE)),
        FPiped([this](char* buffer, std::size_t count) { return ReadStandardInput(buffer, count); },
               [](std::string_view bytes) { return DecodeTextExactly(bytes, TCodePage::Ansi); }) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    FNoConsole = !GetConsoleScreenBufferInfo(FOutput, &info) || info.dwMaximumWindowSize.X <= 0 ||
                 info.dwMaximumWindowSize.Y <= 0;
    if (!FNoConsole) FWindowWidth = info.srWindow.Right - info.srWindow.Left + 1;
    gFound.Input = FInput;
    gFound.Output = FOutput;
    gFound.HaveInput = GetConsoleMode(FInput, &gFound.InputMode) != 0;
    gFound.HaveOutput = GetConsoleMode(FOutput, &gFound.OutputMode) != 0;
    SetModeBit(FOutput, ENABLE_PROCESSED_OUTPUT);
    SetModeBit(FInput, ENABLE_PROCESSED_INPUT);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  }

  // A console is written as Unicode, so it shows every character it has a glyph for, whatever
  // its code page holds; a file or pipe gets the ANSI code page.
  void Write(std::u16string_view text) override {
    if (IsConsoleHandle(FOutput)) {
      while (!text.empty()) {
        DWORD written = 0;
        if (!WriteConsoleW(FOutput, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written == 0) {
          RaiseWriteError();
        }
        text.remove_prefix(std::min<std::size_t>(written, text.size()));
      }
      return;
    }
    const std::string bytes = EncodeText(text, TCodePage::Ansi);
    DWORD written = 0;
    if (!WriteFile(FOutput, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
      RaiseWriteError();
    }
  }

  char16_t ReadKey() override {
    if (!IsConsoleHandle(FInput)) return FPiped.ReadKey();
    for (;;) {
      INPUT_RECORD record;
      DWORD count = 0;
      // A console that cannot be read any more ends the wait as ESC would.
      if (!ReadConsoleInputW(FInput, &record, 1, &count)) return kKeyEscape;
      if (count == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
          record.Event.KeyEvent.uChar.UnicodeChar != 0) {
        return static_cast<char16_t>(record.Event.KeyEvent.uChar.UnicodeChar);
      }
    }
  }

  // Lines from a pipe are not echoed, so the console library ends them on the screen.
  TLineReading LineReading() const override {
    return IsConsoleHandle(FInput) ? TLineReading::System : TLineReading::Unechoed;
  }

  // Read as Unicode, so any character typed is kept, whatever the console's input code page
  // holds.
  TSecretText ReadLine() override {
    if (!IsConsoleHandle(FInput)) return FPiped.ReadLine();
    TLineInputMode mode(FInput);
    TSecretText line;
    while (line.empty() || line.back() != u'\n') {
      wchar_t buffer[256];
      DWORD count = 0;
      if (ReadConsoleW(FInput, buffer, 256, &count, nullptr)) {
        line.append(reinterpret_cast<const char16_t*>(buffer), count);
        WipeMemory(buffer, sizeof buffer);
      } else if (GetLastError() != ERROR_OPERATION_ABORTED) {
        break;
      }
      // A read that Ctrl+C cut short is read again; the interrupt handler ends the run meanwhile.
    }
    while (!line.empty() && (line.back() == u'\n' || line.back() == u'\r')) line.pop_back();
    WipeMemory(line.data() + line.size(), (line.capacity() - line.size()) * sizeof(char16_t));
    return line;
  }

  bool NoConsole() const override { return FNoConsole; }
  std::int32_t WindowWidth() const override { return FWindowWidth; }

  std::int32_t CursorX() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    return GetConsoleScreenBufferInfo(FOutput, &info) ? info.dwCursorPosition.X + 1 : 0;
  }

  std::int32_t CursorY() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    return GetConsoleScreenBufferInfo(FOutput, &info) ? info.dwCursorPosition.Y + 1 : 0;
  }

  void GotoXY(std::int32_t x, std::int32_t y) override {
    COORD position;
    position.X = static_cast<SHORT>(x - 1);
    position.Y = static_cast<SHORT>(y - 1);
    SetConsoleCursorPosition(FOutput, position);
  }

  void Signal(TConsoleSignal signal) override {
    switch (signal) {
      case TConsoleSignal::Beep:
        MessageBeep(MB_OK);
        break;
      case TConsoleSignal::Asterisk:
        PlaySoundW(L"systemasterisk", nullptr, SND_ASYNC);
        break;
      case TConsoleSignal::Hand:
        PlaySoundW(L"systemhand", nullptr, SND_ASYNC);
        break;
    }
  }

 private:
  [[noreturn]] static void RaiseWriteError() {
    throw TRunError(kInOutErrorKind, Format(u"E/A-Fehler %d", {IntToText(GetLastError())}));
  }

  std::size_t ReadStandardInput(char* buffer, std::size_t count) {
    DWORD read = 0;
    if (!ReadFile(FInput, buffer, static_cast<DWORD>(count), &read, nullptr)) return 0;
    return read;
  }

  HANDLE FInput;
  HANDLE FOutput;
  bool FNoConsole = true;
  std::int32_t FWindowWidth = 0;
  TInputQueue FPiped;
};

}  // namespace

std::unique_ptr<TConsoleDevice> CreateSystemConsole() { return std::make_unique<TWin32Console>(); }

std::u16string_view LineEnd() { return u"\r\n"; }

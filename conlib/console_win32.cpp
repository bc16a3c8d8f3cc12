#include "conlib/codepage.h"
#include "conlib/console.h"
#include "conlib/inputqueue.h"
#include "conlib/runerror.h"
#include "conlib/text.h"
#include "winsys/win32.h"

// After the Windows headers, which it needs.
#include <mmsystem.h>

namespace {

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
               [](std::string_view bytes) { return DecodeText(bytes, TCodePage::Ansi); }) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    FNoConsole = !GetConsoleScreenBufferInfo(FOutput, &info) || info.dwMaximumWindowSize.X <= 0 ||
                 info.dwMaximumWindowSize.Y <= 0;
    if (!FNoConsole) FWindowWidth = info.srWindow.Right - info.srWindow.Left + 1;
    SetModeBit(FOutput, ENABLE_PROCESSED_OUTPUT);
    SetModeBit(FInput, ENABLE_PROCESSED_INPUT);
  }

  void Write(std::u16string_view text) override {
    const TCodePage page = IsConsoleHandle(FOutput) ? TCodePage::ConsoleOutput : TCodePage::Ansi;
    const std::string bytes = EncodeText(text, page);
    DWORD written = 0;
    if (!WriteFile(FOutput, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
      throw TRunError(kInOutErrorKind, Format(u"E/A-Fehler %d", {IntToText(GetLastError())}));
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

  std::u16string ReadLine() override {
    if (!IsConsoleHandle(FInput)) return FPiped.ReadLine();
    // The console's own line editing and echo, in its input code page.
    TInputQueue line([this](char* buffer, std::size_t count) { return ReadStandardInput(buffer, count); },
                     [](std::string_view bytes) { return DecodeText(bytes, TCodePage::ConsoleInput); });
    return line.ReadLine();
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
      case TConsoleSignal::Beep: MessageBeep(MB_OK); break;
      case TConsoleSignal::Asterisk: PlaySoundW(L"systemasterisk", nullptr, SND_ASYNC); break;
      case TConsoleSignal::Hand: PlaySoundW(L"systemhand", nullptr, SND_ASYNC); break;
    }
  }

 private:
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

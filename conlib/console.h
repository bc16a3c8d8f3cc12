#pragma once
// The program's channel to the user: text out, single keys and masked entries in, the cursor
// and the acoustic signals. Coordinates are 1-based.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

enum class TConsoleSignal { Beep, Asterisk, Hand };

// What the console library needs of a console. The system's console is one backend per
// platform; tests put a scripted one in its place.
class TConsoleDevice {
 public:
  virtual ~TConsoleDevice() = default;
  // Converts, writes and flushes; raises TRunError when writing fails.
  virtual void Write(std::u16string_view text) = 0;
  // The character of the next key press, never 0; ESC (27) once the input has ended.
  virtual char16_t ReadKey() = 0;
  // One line of standard input, echoed as typed, without its line end.
  virtual std::u16string ReadLine() = 0;
  // True when standard output offers no usable screen.
  virtual bool NoConsole() const = 0;
  virtual std::int32_t WindowWidth() const = 0;
  // 0 when the position cannot be read.
  virtual std::int32_t CursorX() = 0;
  virtual std::int32_t CursorY() = 0;
  // Ignored when the position cannot be taken.
  virtual void GotoXY(std::int32_t x, std::int32_t y) = 0;
  // Returns at once; failures are ignored.
  virtual void Signal(TConsoleSignal signal) = 0;
};

// The platform's console, set up for this process.
std::unique_ptr<TConsoleDevice> CreateSystemConsole();

// Start-up step: takes the system's console.
void ConsoleSetup();
// Puts device in place of the current console (tests); returns the one it replaced.
std::unique_ptr<TConsoleDevice> SetConsoleDevice(std::unique_ptr<TConsoleDevice> device);

// When set, output passes through ToOemUmlauts first.
extern bool ConsoleConvertUmlauts;

void ConsoleWrite(std::u16string_view text);
void ConsoleWriteLn(std::u16string_view text);
char16_t ConsoleReadKey();
// Reads keys up to Enter, echoing echoChar for each one taken; returns the one-unit text ESC
// when the user pressed ESC.
std::u16string ConsoleReadMasked(std::int32_t maxLength, bool digitsOnly, char16_t echoChar);
std::u16string ConsoleReadLine();
std::int32_t ConsoleCursorX();
std::int32_t ConsoleCursorY();
void ConsoleGotoXY(std::int32_t x, std::int32_t y);
void ShowBanner(std::u16string_view years, std::u16string_view version);
// The banner's first line: the program's file name, version and build tag.
std::u16string BannerProgramLine(std::u16string_view version);
void Beep();
void PlaySystemAsterisk();
void PlaySystemHand();

inline constexpr char16_t kKeyBackspace = 8;
inline constexpr char16_t kKeyEnter = 13;
inline constexpr char16_t kKeyEscape = 27;

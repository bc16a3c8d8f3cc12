#pragma once
// The program's channel to the user: text out, single keys and masked entries in, the cursor
// and the acoustic signals. Coordinates are 1-based.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "conlib/secret.h"

enum class TConsoleSignal { Beep, Asterisk, Hand };

// How a line of text is read: by the system with its own editing and echo; by the system
// without any echo (keys from a pipe), so the line end is written after it; or from single
// keys that the console library edits and echoes itself.
enum class TLineReading { System, Unechoed, ByKeys };

// What the console library needs of a console. The system's console is one backend per
// platform; tests put a scripted one in its place.
class TConsoleDevice {
 public:
  virtual ~TConsoleDevice() = default;
  // Converts, writes and flushes; raises TRunError when writing fails.
  virtual void Write(std::u16string_view text) = 0;
  // The character of the next key press, never 0; ESC (27) once the input has ended.
  virtual char16_t ReadKey() = 0;
  // One line of standard input, without its line end; for System and Unechoed reading.
  virtual TSecretText ReadLine() = 0;
  virtual TLineReading LineReading() const { return TLineReading::System; }
  // The key that clears what was typed at a prompt; 0 where there is none.
  virtual char16_t ClearLineKey() const { return 0; }
  // True once ReadKey has answered ESC because the input ended.
  virtual bool InputEnded() const { return false; }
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
// The line end of console output: CR LF on Windows; LF on POSIX, where the terminal itself
// puts the cursor back to the start of the line.
std::u16string_view LineEnd();
// Puts device in place of the current console (tests); returns the one it replaced.
std::unique_ptr<TConsoleDevice> SetConsoleDevice(std::unique_ptr<TConsoleDevice> device);

// handler runs when the user interrupts the run at the console (Windows: Ctrl+C, Ctrl+Break or
// closing the console), after the console has been put back as it was found; it runs on a
// thread of the system's beside the program's own, which stays where it waits, and the process
// ends when it returns. The console backends call ConsoleInterrupted() for it, once per process.
void SetConsoleInterruptHandler(void (*handler)());
void ConsoleInterrupted();

// When set, output passes through ToOemUmlauts first. The program never sets it; callers of
// the library may.
extern bool ConsoleConvertUmlauts;

// From the call on (until another console is put in place), a failed write to the console no
// longer raises TRunError: it is noted, and the run goes on without a screen. Called once a
// run holds work that must outlive its console.
void KeepRunningWithoutConsole();
// True once a write to the console has failed and was passed over.
bool ConsoleOutputLost();

void ConsoleWrite(std::u16string_view text);
void ConsoleWriteLn(std::u16string_view text);
char16_t ConsoleReadKey();
// Reads keys up to Enter, echoing echoChar for each one taken; returns the one-unit text ESC
// when the user pressed ESC. What was typed is left nowhere but in the answer.
TSecretText ConsoleReadMasked(std::int32_t maxLength, bool digitsOnly, char16_t echoChar);
// One line as typed, echoed, without its line end; ESC clears what was typed on it and
// Backspace the character before it, also in a line from a pipe. What was typed is left
// nowhere but in the answer.
TSecretText ConsoleReadLine();
std::int32_t ConsoleCursorX();
std::int32_t ConsoleCursorY();
void ConsoleGotoXY(std::int32_t x, std::int32_t y);
void ShowBanner(std::u16string_view programFileName, std::u16string_view years, std::u16string_view version);
// The banner's first line: the program's file name, version and build tag.
std::u16string BannerProgramLine(std::u16string_view programFileName, std::u16string_view version);
void Beep();
void PlaySystemAsterisk();
void PlaySystemHand();

inline constexpr char16_t kKeyBackspace = 8;
inline constexpr char16_t kKeyEnter = 13;
inline constexpr char16_t kKeyEscape = 27;
// What the input gave for bytes its character set does not decode, or a NUL in a piped line:
// no character (U+FFFF is none), and an entry holding it is given back as this alone.
inline constexpr char16_t kKeyUndecodable = 0xFFFF;

#include "conlib/console.h"

#include <atomic>

#include "conlib/runerror.h"
#include "conlib/text.h"
#include "conlib/textutil.h"
#include "conlib/unicode.h"

bool ConsoleConvertUmlauts = false;

namespace {

std::unique_ptr<TConsoleDevice>& Device() {
  static std::unique_ptr<TConsoleDevice> device;
  return device;
}

std::atomic<void (*)()> InterruptHandler{nullptr};
bool OutputFailuresPassed = false;
bool OutputLost = false;

// Runs a write to the console; once the run may go on without one, a failure is only noted.
template <typename TWrite>
void WriteToDevice(TWrite write) {
  try {
    write();
  } catch (const TRunError&) {
    if (!OutputFailuresPassed) throw;
    OutputLost = true;
  }
}

// Wipes the echo of the last character, also when it stands at the end of the row above.
void EraseLastEcho() {
  if (ConsoleCursorX() <= 1) {
    ConsoleGotoXY(Device()->WindowWidth(), ConsoleCursorY() - 1);
  } else {
    ConsoleWrite(std::u16string(1, kKeyBackspace));
  }
  const std::int32_t x = ConsoleCursorX();
  const std::int32_t y = ConsoleCursorY();
  ConsoleWrite(u" ");
  ConsoleGotoXY(x, y);
}

void EraseEchoes(std::size_t count) {
  for (; count > 0; --count) EraseLastEcho();
}

// Characters of text as the screen shows them: a surrogate pair is one.
std::size_t EchoCount(std::u16string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(IsLowSurrogate(text[i]) && i > 0 && IsHighSurrogate(text[i - 1]))) ++count;
  }
  return count;
}

// True when text ends with the first half of a pair whose second half has not come yet.
bool EndsWithHighHalf(std::u16string_view text) { return !text.empty() && IsHighSurrogate(text.back()); }

// Removes the last character, a surrogate pair as one; nothing when text is empty.
void RemoveLastCharacter(TSecretText& text) {
  if (text.empty()) return;
  const bool pair = text.size() >= 2 && IsLowSurrogate(text.back()) && IsHighSurrogate(text[text.size() - 2]);
  const std::size_t removed = pair ? 2 : 1;
  text.resize(text.size() - removed);
  WipeMemory(text.data() + text.size(), removed * sizeof(char16_t));
}

// A line from a pipe holds the editing keys as they were typed: Backspace takes back the
// character before it, ESC all that was typed before it.
TSecretText ApplyEditingKeys(std::u16string_view typed) {
  TSecretText line;
  for (const char16_t c : typed) {
    if (c == kKeyBackspace) {
      RemoveLastCharacter(line);
    } else if (c == kKeyEscape) {
      line.Wipe();
    } else {
      line += c;
    }
  }
  return line;
}

// A line from single keys, echoed as typed; the line end is written when Enter ends it.
TSecretText ReadEditedLine() {
  TSecretText line;
  for (;;) {
    const char16_t c = ConsoleReadKey();
    if (c == kKeyEnter || (c == kKeyEscape && Device()->InputEnded()) || c == kKeyUndecodable) {
      ConsoleWriteLn(u"");
      return c == kKeyUndecodable ? TSecretText(1, c) : line;
    }
    if (c == kKeyEscape || c == Device()->ClearLineKey()) {
      EraseEchoes(EchoCount(line));
      line.Wipe();
    } else if (c == kKeyBackspace) {
      if (line.empty()) continue;
      RemoveLastCharacter(line);
      EraseLastEcho();
    } else if (c >= 0x20 && c != 0x7F) {
      line += c;
      // The high half of a pair shows together with its low half.
      if (IsLowSurrogate(c) && line.size() >= 2 && IsHighSurrogate(line[line.size() - 2])) {
        ConsoleWrite(std::u16string_view(line).substr(line.size() - 2));
      } else if (!IsHighSurrogate(c)) {
        ConsoleWrite(std::u16string(1, c));
      }
    }
  }
}

}  // namespace

void ConsoleSetup() {
  Device() = CreateSystemConsole();
  OutputFailuresPassed = OutputLost = false;
  ConsoleConvertUmlauts = false;
}

void SetConsoleInterruptHandler(void (*handler)()) { InterruptHandler = handler; }

void ConsoleInterrupted() {
  if (void (*handler)() = InterruptHandler.load()) handler();
}

std::unique_ptr<TConsoleDevice> SetConsoleDevice(std::unique_ptr<TConsoleDevice> device) {
  std::swap(Device(), device);
  OutputFailuresPassed = OutputLost = false;
  return device;
}

void KeepRunningWithoutConsole() { OutputFailuresPassed = true; }

bool ConsoleOutputLost() { return OutputLost; }

void ConsoleWrite(std::u16string_view text) {
  if (text.empty()) return;
  WriteToDevice([text] {
    if (ConsoleConvertUmlauts) {
      Device()->Write(ToOemUmlauts(text));
    } else {
      Device()->Write(text);
    }
  });
}

void ConsoleWriteLn(std::u16string_view text) {
  std::u16string line(text);
  line += LineEnd();
  ConsoleWrite(line);
}

char16_t ConsoleReadKey() { return Device()->ReadKey(); }

namespace {

TSecretText ReadMaskedKeys(std::int32_t maxLength, bool digitsOnly, char16_t echoChar) {
  const std::size_t limit = maxLength < 1 ? 1 : static_cast<std::size_t>(maxLength);
  TSecretText result;
  for (;;) {
    const char16_t c = ConsoleReadKey();
    if (c == kKeyEnter) return result;
    if (c == kKeyEscape || c == kKeyUndecodable) return TSecretText(1, c);
    if (c == kKeyBackspace) {
      // A character beyond the first plane goes as a whole, with the echo of each of its halves.
      const std::size_t before = result.size();
      RemoveLastCharacter(result);
      EraseEchoes(before - result.size());
    } else if (c == Device()->ClearLineKey()) {
      EraseEchoes(result.size());
      result.Wipe();
    } else if (IsLowSurrogate(c) && !EndsWithHighHalf(result)) {
      // The other half of a pair that found no room, or a stray one: no character to type.
    } else if (result.size() + (IsHighSurrogate(c) ? 2 : 1) <= limit &&
               (!digitsOnly || (c >= u'0' && c <= u'9'))) {
      result += c;
      ConsoleWrite(std::u16string(1, echoChar));
    }
  }
}

TSecretText ReadLineAsTyped() {
  switch (Device()->LineReading()) {
    case TLineReading::System:
      break;
    case TLineReading::Unechoed: {
      const TSecretText typed = Device()->ReadLine();
      ConsoleWriteLn(u"");
      if (typed.find(kKeyUndecodable) != TSecretText::npos) return TSecretText(1, kKeyUndecodable);
      return ApplyEditingKeys(typed);
    }
    case TLineReading::ByKeys:
      return ReadEditedLine();
  }
  return Device()->ReadLine();
}

}  // namespace

TSecretText ConsoleReadMasked(std::int32_t maxLength, bool digitsOnly, char16_t echoChar) {
  TSecretText result = ReadMaskedKeys(maxLength, digitsOnly, echoChar);
  WipeStackBelow();
  return result;
}

TSecretText ConsoleReadLine() {
  TSecretText line = ReadLineAsTyped();
  WipeStackBelow();
  return line;
}

std::int32_t ConsoleCursorX() { return Device()->NoConsole() ? 0 : Device()->CursorX(); }

std::int32_t ConsoleCursorY() { return Device()->NoConsole() ? 0 : Device()->CursorY(); }

void ConsoleGotoXY(std::int32_t x, std::int32_t y) {
  WriteToDevice([x, y] { Device()->GotoXY(x, y); });
}

std::u16string BannerProgramLine(std::u16string_view programFileName, std::u16string_view version) {
  static constexpr char16_t kBuildTag[] = u"Build 110.4";
  return Format(u"%s %s (%s)", {programFileName, version, kBuildTag});
}

void ShowBanner(std::u16string_view programFileName, std::u16string_view years, std::u16string_view version) {
  static constexpr char16_t kMakerLine[] = u"Kolvex-Werkstatt, Lindenhof ";
  static constexpr char16_t kMail[] = u"kontakt@kolvex.example";
  static constexpr char16_t kWeb[] = u"https://kolvex.example";
  ConsoleWriteLn(BannerProgramLine(programFileName, version));
  ConsoleWriteLn(std::u16string(kMakerLine) + std::u16string(years));
  ConsoleWriteLn(Format(u"    E-Mail: %s, Internet: %s", {kMail, kWeb}));
}

void Beep() { Device()->Signal(TConsoleSignal::Beep); }
void PlaySystemAsterisk() { Device()->Signal(TConsoleSignal::Asterisk); }
void PlaySystemHand() { Device()->Signal(TConsoleSignal::Hand); }

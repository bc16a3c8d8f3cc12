#include "conlib/console.h"

#include "conlib/text.h"
#include "conlib/textutil.h"
#include "winsys/runtime.h"

bool ConsoleConvertUmlauts = false;

namespace {

std::unique_ptr<TConsoleDevice>& Device() {
  static std::unique_ptr<TConsoleDevice> device;
  return device;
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

}  // namespace

void ConsoleSetup() {
  Device() = CreateSystemConsole();
  ConsoleConvertUmlauts = false;
}

std::unique_ptr<TConsoleDevice> SetConsoleDevice(std::unique_ptr<TConsoleDevice> device) {
  std::swap(Device(), device);
  return device;
}

void ConsoleWrite(std::u16string_view text) {
  if (text.empty()) return;
  if (ConsoleConvertUmlauts) {
    Device()->Write(ToOemUmlauts(text));
  } else {
    Device()->Write(text);
  }
}

void ConsoleWriteLn(std::u16string_view text) {
  std::u16string line(text);
  line += LineEnd();
  ConsoleWrite(line);
}

char16_t ConsoleReadKey() { return Device()->ReadKey(); }

std::u16string ConsoleReadMasked(std::int32_t maxLength, bool digitsOnly, char16_t echoChar) {
  const std::size_t limit = maxLength < 1 ? 1 : static_cast<std::size_t>(maxLength);
  std::u16string result;
  for (;;) {
    const char16_t c = ConsoleReadKey();
    if (c == kKeyEnter) return result;
    if (c == kKeyEscape) return std::u16string(1, kKeyEscape);
    if (c == kKeyBackspace) {
      if (!result.empty()) {
        result.pop_back();
        EraseLastEcho();
      }
    } else if (result.size() < limit && (!digitsOnly || (c >= u'0' && c <= u'9'))) {
      result += c;
      ConsoleWrite(std::u16string(1, echoChar));
    }
  }
}

std::u16string ConsoleReadLine() { return Device()->ReadLine(); }

std::int32_t ConsoleCursorX() { return Device()->NoConsole() ? 0 : Device()->CursorX(); }

std::int32_t ConsoleCursorY() { return Device()->NoConsole() ? 0 : Device()->CursorY(); }

void ConsoleGotoXY(std::int32_t x, std::int32_t y) { Device()->GotoXY(x, y); }

std::u16string BannerProgramLine(std::u16string_view version) {
  static constexpr char16_t kBuildTag[] = u"Build 110.4";
  return Format(u"%s %s (%s)", {GetProgramFileName(), version, kBuildTag});
}

void ShowBanner(std::u16string_view years, std::u16string_view version) {
  static constexpr char16_t kMakerLine[] = u"Kolvex-Werkstatt, Lindenhof ";
  static constexpr char16_t kMail[] = u"kontakt@kolvex.example";
  static constexpr char16_t kWeb[] = u"https://kolvex.example";
  ConsoleWriteLn(BannerProgramLine(version));
  ConsoleWriteLn(std::u16string(kMakerLine) + std::u16string(years));
  ConsoleWriteLn(Format(u"    E-Mail: %s, Internet: %s", {kMail, kWeb}));
}

void Beep() { Device()->Signal(TConsoleSignal::Beep); }
void PlaySystemAsterisk() { Device()->Signal(TConsoleSignal::Asterisk); }
void PlaySystemHand() { Device()->Signal(TConsoleSignal::Hand); }

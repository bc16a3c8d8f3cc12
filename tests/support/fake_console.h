#pragma once
// A scripted console for tests: keys and lines come from a script, output lands on a small
// screen that wraps like a console window, and signals are recorded.

#include <deque>
#include <string>
#include <vector>

#include "conlib/console.h"

class TFakeConsole : public TConsoleDevice {
 public:
  explicit TFakeConsole(int width = 20, bool noConsole = false) : FWidth(width), FNoConsole(noConsole) {}

  // Keys to hand out; once they run out, ReadKey answers ESC as a closed input does.
  std::deque<char16_t> Keys;
  std::deque<std::u16string> Lines;
  std::u16string Output;               // everything written, in order
  std::vector<TConsoleSignal> Signals;
  // How lines are read, and the key that clears an entry (none unless set).
  TLineReading Reading = TLineReading::System;
  char16_t ClearKey = 0;

  // The screen row y (1-based) without trailing blanks.
  std::u16string Row(int y) const;
  // Output split at CR LF into lines (the last one may be open).
  std::vector<std::u16string> OutputLines() const;
  int X() const { return FX; }
  int Y() const { return FY; }

  void Write(std::u16string_view text) override;
  char16_t ReadKey() override;
  TSecretText ReadLine() override;
  TLineReading LineReading() const override { return Reading; }
  char16_t ClearLineKey() const override { return ClearKey; }
  bool InputEnded() const override { return FEnded; }
  bool NoConsole() const override { return FNoConsole; }
  std::int32_t WindowWidth() const override { return FNoConsole ? 0 : FWidth; }
  std::int32_t CursorX() override { return FX; }
  std::int32_t CursorY() override { return FY; }
  void GotoXY(std::int32_t x, std::int32_t y) override;
  void Signal(TConsoleSignal signal) override { Signals.push_back(signal); }

 private:
  void Put(char16_t c);

  int FWidth;
  bool FNoConsole;
  bool FEnded = false;
  int FX = 1, FY = 1;
  std::vector<std::u16string> FScreen;
};

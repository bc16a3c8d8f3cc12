#include "tests/support/fake_console.h"

#include "conlib/console.h"

std::u16string TFakeConsole::Row(int y) const {
  if (y < 1 || y > static_cast<int>(FScreen.size())) return std::u16string();
  std::u16string row = FScreen[y - 1];
  while (!row.empty() && row.back() == u' ') row.pop_back();
  return row;
}

std::vector<std::u16string> TFakeConsole::OutputLines() const {
  std::vector<std::u16string> lines(1);
  for (std::size_t i = 0; i < Output.size(); ++i) {
    if (Output.compare(i, LineEnd().size(), LineEnd()) == 0) {
      lines.emplace_back();
      i += LineEnd().size() - 1;
    } else {
      lines.back() += Output[i];
    }
  }
  return lines;
}

void TFakeConsole::Write(std::u16string_view text) {
  Output += text;
  for (char16_t c : text) Put(c);
}

char16_t TFakeConsole::ReadKey() {
  if (Keys.empty()) {
    FEnded = true;
    return kKeyEscape;
  }
  const char16_t key = Keys.front();
  Keys.pop_front();
  return key;
}

TSecretText TFakeConsole::ReadLine() {
  if (Lines.empty()) return TSecretText();
  TSecretText line(Lines.front());
  Lines.pop_front();
  // A console echoes the line as typed; a pipe shows nothing.
  if (Reading == TLineReading::System)
    Write(std::u16string(std::u16string_view(line)) + std::u16string(LineEnd()));
  return line;
}

void TFakeConsole::GotoXY(std::int32_t x, std::int32_t y) {
  if (FNoConsole || x < 1 || y < 1 || x > FWidth) return;
  FX = x;
  FY = y;
}

// Processed output: BS steps back inside the row, CR goes to the start of the row, LF to the
// start of the next one (as a terminal and a Windows console do), the rest is drawn and wraps
// after the last column.
void TFakeConsole::Put(char16_t c) {
  if (c == u'\b') {
    if (FX > 1) --FX;
    return;
  }
  if (c == u'\r') {
    FX = 1;
    return;
  }
  if (c == u'\n') {
    FX = 1;
    ++FY;
    return;
  }
  if (static_cast<int>(FScreen.size()) < FY) FScreen.resize(FY);
  std::u16string& row = FScreen[FY - 1];
  if (static_cast<int>(row.size()) < FX) row.resize(FX, u' ');
  row[FX - 1] = c;
  if (++FX > FWidth) {
    FX = 1;
    ++FY;
  }
}

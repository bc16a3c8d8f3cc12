#include "conlib/inputqueue.h"

#include <utility>

#include "conlib/text.h"

TInputQueue::TInputQueue(TReadBytes read, TDecode decode) : FRead(std::move(read)), FDecode(std::move(decode)) {}

// Decodes the next whole line (through its LF) or, at the end of the input, what is left.
// Line ends are the same bytes in every supported character set, so each line decodes alone.
bool TInputQueue::Fill() {
  // What was taken goes before the wait for more.
  FPending.EraseFront(FNext);
  FNext = 0;
  std::size_t end;
  while ((end = FBytes.find('\n')) == std::string::npos && !FEnded) {
    char buffer[4096];
    const std::size_t count = FRead(buffer, sizeof buffer);
    if (count == 0) FEnded = true;
    FBytes.append(buffer, count);
    WipeMemory(buffer, count);
  }
  const std::size_t take = end == std::string::npos ? FBytes.size() : end + 1;
  if (take == 0) return false;
  std::u16string line = FDecode(std::string_view(FBytes).substr(0, take));
  FPending += line;
  WipeText(line);
  FBytes.EraseFront(take);
  return true;
}

char16_t TInputQueue::ReadKey() {
  if (FNext == FPending.size() && !Fill()) return std::exchange(FLineBegun, false) ? 13 : 27;
  const char16_t c = FPending[FNext++];
  if (c == u'\r' && (FNext < FPending.size() || Fill()) && FPending[FNext] == u'\n') ++FNext;
  FLineBegun = c != u'\r' && c != u'\n';
  return FLineBegun ? c : 13;
}

TSecretText TInputQueue::ReadLine() {
  TSecretText line;
  FLineBegun = false;
  for (;;) {
    if (FNext == FPending.size() && !Fill()) return line;
    const char16_t c = FPending[FNext];
    if (c == u'\r' || c == u'\n') {
      ReadKey();
      return line;
    }
    line += c;
    ++FNext;
  }
}

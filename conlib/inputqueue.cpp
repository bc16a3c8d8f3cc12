#include "conlib/inputqueue.h"

#include <utility>

#include "conlib/console.h"
#include "conlib/text.h"

TInputQueue::TInputQueue(TReadBytes read, TDecode decode) : FRead(std::move(read)), FDecode(std::move(decode)) {}

// Decodes the next whole line (through its CR or LF) or, at the end of the input, what is left.
// A line is taken as soon as its end is read: a CR alone is a line end, and the LF of a CR LF
// is dropped when the next line is wanted, never waited for. Line ends are the same bytes in
// every supported character set, so each line decodes alone.
bool TInputQueue::Fill() {
  // What was taken goes before the wait for more.
  FPending.EraseFront(FNext);
  FNext = 0;
  std::size_t end;
  for (;;) {
    if (FAfterReturn && !FBytes.empty()) {
      if (FBytes.front() == '\n') FBytes.erase(0, 1);
      FAfterReturn = false;
    }
    end = FBytes.find_first_of("\r\n");
    if (end != std::string::npos || FEnded) break;
    char buffer[4096];
    const std::size_t count = FRead(buffer, sizeof buffer);
    if (count == 0) FEnded = true;
    FBytes.append(buffer, count);
    WipeMemory(buffer, count);
  }
  const bool ended = end != std::string::npos;
  const std::size_t length = ended ? end : FBytes.size();
  if (length == 0 && !ended) return false;
  const std::string_view line = std::string_view(FBytes).substr(0, length);
  std::optional<std::u16string> text;
  if (line.find('\0') == std::string_view::npos) text = FDecode(line);
  if (text) {
    FPending += *text;
    WipeText(*text);
  } else {
    FPending += kKeyUndecodable;
  }
  if (ended) {
    FPending += u'\n';
    FAfterReturn = FBytes[end] == '\r';
  }
  FBytes.EraseFront(ended ? end + 1 : length);
  return true;
}

char16_t TInputQueue::ReadKey() {
  if (FNext == FPending.size() && !Fill()) return std::exchange(FLineBegun, false) ? 13 : 27;
  const char16_t c = FPending[FNext++];
  FLineBegun = c != u'\n';
  return FLineBegun ? c : 13;
}

TSecretText TInputQueue::ReadLine() {
  TSecretText line;
  FLineBegun = false;
  for (;;) {
    if (FNext == FPending.size() && !Fill()) return line;
    const char16_t c = FPending[FNext];
    if (c == u'\n') {
      ReadKey();
      return line;
    }
    line += c;
    ++FNext;
  }
}

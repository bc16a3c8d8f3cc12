/*
 * Quotes are doubled only when wrapping: a "b" becomes "a ""b""", while "b" stays unchanged.
 */
#include "winsys/winsys.h"

std::u16string QuoteIfSpaced(const std::u16string& text) {
  if (text.find(u' ') == std::u16string::npos) return text;
  std::u16string quoted = u"\"";
  for (char16_t unit : text) {
    quoted += unit;
    if (unit == u'"') quoted += u'"';
  }
  return quoted + u'"';
}

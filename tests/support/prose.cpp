/*
 * Builds repeatable text by drawing words with a generator that starts from the same seed on every
 * call.
 */
#include "tests/support/prose.h"

#include <cstdint>
#include <iterator>

std::u16string Prose(std::size_t units) {
  const std::u16string words[] = {u"Grüße ", u"aus ",    u"Köln ",      u"über ",
                                  u"die ",   u"Brücke ", u"Straße\r\n", u"und "};
  std::u16string text;
  text.reserve(units + 16);
  std::uint32_t seed = 1009;
  while (text.size() < units) {
    seed = seed * 1103515245 + 12345;
    // The low bits of such a generator repeat after a few steps, so higher ones choose.
    text += words[(seed >> 16) % std::size(words)];
  }
  text.resize(units);
  return text;
}

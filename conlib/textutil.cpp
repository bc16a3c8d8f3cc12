/*
 * Reverses by code unit, so reversing twice restores any text.
 */
#include "conlib/textutil.h"

std::u16string ReverseText(std::u16string_view text) {
  std::u16string result(text.size(), u'\0');
  for (std::size_t k = 0; k < text.size(); ++k) result[k] = text[text.size() - 1 - k];
  return result;
}

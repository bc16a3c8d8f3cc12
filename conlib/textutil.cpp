#include "conlib/textutil.h"

std::u16string ReverseText(std::u16string_view text) {
  return std::u16string(text.rbegin(), text.rend());
}

std::u16string ToOemUmlauts(std::u16string_view text) {
  static constexpr std::u16string_view kSource = u"ÄÖÜäöüß";
  static constexpr std::u16string_view kTarget = u"\u017D\u2122\u0161\u201E\u201D\u0081\u00E1";
  std::u16string result(text);
  for (char16_t& unit : result) {
    const std::size_t i = kSource.find(unit);
    if (i != std::u16string_view::npos) unit = kTarget[i];
  }
  return result;
}

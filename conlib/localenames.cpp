#include "conlib/localenames.h"

#include <algorithm>

namespace {

// Per-unit upper-casing as CharUpperBuffW does it, for ASCII and Latin-1 letters. Only the
// upper-cased form is compared, with "JAN", "MRZ" and "JANUAR"; no unit outside ASCII has an
// ASCII J, A, N, M, R, Z or U as its upper case, so the comparisons come out the same.
char16_t UpperCaseUnit(char16_t unit) {
  const bool asciiLower = unit >= u'a' && unit <= u'z';
  const bool latin1Lower = unit >= u'\u00E0' && unit <= u'\u00FE' && unit != u'\u00F7';
  if (asciiLower || latin1Lower) return static_cast<char16_t>(unit - 0x20);
  if (unit == u'\u00FF') return u'\u0178';
  return unit;
}

std::u16string UpperCaseText(std::u16string text) {
  std::transform(text.begin(), text.end(), text.begin(), UpperCaseUnit);
  return text;
}

}  // namespace

void AdjustLocaleNames(TLocaleNames& names) {
  for (std::u16string& day : names.ShortDayNames) {
    if (!day.empty() && day.back() == u'.') day.pop_back();
  }
  for (std::u16string& month : names.ShortMonthNames) {
    const std::u16string upper = UpperCaseText(month);
    if (upper == u"JAN") {
      month = u"Jän";
    } else if (upper == u"MRZ") {
      month = u"Mär";
    }
  }
  const auto january =
      std::find_if(names.LongMonthNames.begin(), names.LongMonthNames.end(),
                   [](const std::u16string& month) { return UpperCaseText(month) == u"JANUAR"; });
  if (january != names.LongMonthNames.end()) *january = u"Jänner";
}

void AdjustLocaleNames() { AdjustLocaleNames(LocaleNames()); }

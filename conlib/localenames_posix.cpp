#include <langinfo.h>
#include <locale.h>

#include "conlib/localenames.h"
#include "conlib/unicode.h"

namespace {

// Names in a locale that is not UTF-8 are taken as Latin-1, the usual older charset.
std::u16string NameText(nl_item item, locale_t locale) {
  const std::string bytes = nl_langinfo_l(item, locale);
  std::u16string text;
  if (DecodeUtf8(bytes, text)) return text;
  text.clear();
  for (char byte : bytes) text += static_cast<unsigned char>(byte);
  return text;
}

TLocaleNames ReadNames(locale_t locale) {
  constexpr nl_item kShortDays[] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
  constexpr nl_item kShortMonths[] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4,  ABMON_5,  ABMON_6,
                                      ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  constexpr nl_item kLongMonths[] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                     MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  TLocaleNames names;
  for (int day = 0; day < 7; ++day) names.ShortDayNames[day] = NameText(kShortDays[day], locale);
  for (int month = 0; month < 12; ++month) {
    names.ShortMonthNames[month] = NameText(kShortMonths[month], locale);
    names.LongMonthNames[month] = NameText(kLongMonths[month], locale);
  }
  return names;
}

// The user's LC_TIME as the environment names it; the C locale when that is not installed.
TLocaleNames LoadUserLocaleNames() {
  locale_t locale = newlocale(LC_CTYPE_MASK | LC_TIME_MASK, "", nullptr);
  if (locale == nullptr) locale = newlocale(LC_CTYPE_MASK | LC_TIME_MASK, "C", nullptr);
  if (locale == nullptr) return {};
  TLocaleNames names = ReadNames(locale);
  freelocale(locale);
  return names;
}

}  // namespace

TLocaleNames& LocaleNames() {
  static TLocaleNames names = LoadUserLocaleNames();
  return names;
}

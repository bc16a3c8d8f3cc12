/*
 * Fills the date-name table from the Windows settings of the current user, once, on the first call
 * of LocaleNames.
 */
#include "conlib/localenames.h"
#include "conlib/win32.h"

namespace {

std::u16string LocaleText(LCTYPE item) {
  wchar_t buffer[100] = {};
  // A result of 0 means failure; the name is then empty.
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, item, buffer, 100) == 0) return u"";
  return FromWide(buffer);
}

TLocaleNames LoadUserLocaleNames() {
  TLocaleNames names;
  // Windows counts the days from Monday; the table starts on Sunday.
  for (int day = 0; day < 7; ++day) {
    // Sunday, day 0, gives offset 6, the seventh Windows name; Monday gives 0.
    names.ShortDayNames[day] = LocaleText(LOCALE_SABBREVDAYNAME1 + (day + 6) % 7);
  }
  for (int month = 0; month < 12; ++month) {
    names.ShortMonthNames[month] = LocaleText(LOCALE_SABBREVMONTHNAME1 + month);
    names.LongMonthNames[month] = LocaleText(LOCALE_SMONTHNAME1 + month);
  }
  return names;
}

}  // namespace

TLocaleNames& LocaleNames() {
  static TLocaleNames names = LoadUserLocaleNames();
  return names;
}

/*
 * Checks the start-up adjustment of the date-name tables. Most tests fill a local table, run
 * AdjustLocaleNames on it and compare the outcome, so they neither depend on the process-wide
 * table nor change it. The last test alone reads that shared table, and checks just that the
 * user's locale left no name empty.
 */
#include "conlib/localenames.h"

#include <gtest/gtest.h>

#include "conlib/unicode.h"

namespace {

TLocaleNames GermanNames() {
  return {{u"So.", u"Mo.", u"Di.", u"Mi.", u"Do.", u"Fr.", u"Sa."},
          {u"Jan", u"Feb", u"Mrz", u"Apr", u"Mai", u"Jun", u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", u"Dez"},
          {u"Januar", u"Februar", u"März", u"April", u"Mai", u"Juni", u"Juli", u"August", u"September",
           u"Oktober", u"November", u"Dezember"}};
}

TLocaleNames EnglishNames() {
  return {{u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"},
          {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"},
          {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September",
           u"October", u"November", u"December"}};
}

// Compares in UTF-8, so that a failing check prints readable text instead of UTF-16 units.
void ExpectNames(const TLocaleNames& actual, const TLocaleNames& expected) {
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(EncodeUtf8(actual.ShortDayNames[i]), EncodeUtf8(expected.ShortDayNames[i]));
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(EncodeUtf8(actual.ShortMonthNames[i]), EncodeUtf8(expected.ShortMonthNames[i]));
    EXPECT_EQ(EncodeUtf8(actual.LongMonthNames[i]), EncodeUtf8(expected.LongMonthNames[i]));
  }
}

TEST(AdjustLocaleNames, GermanTables) {
  TLocaleNames names = GermanNames();
  AdjustLocaleNames(names);
  // The expectation starts from a fresh full table, so a change to a name that should stay, such
  // as "März", fails too.
  TLocaleNames expected = GermanNames();
  expected.ShortDayNames = {u"So", u"Mo", u"Di", u"Mi", u"Do", u"Fr", u"Sa"};
  expected.ShortMonthNames[0] = u"Jän";
  expected.ShortMonthNames[2] = u"Mär";
  expected.LongMonthNames[0] = u"Jänner";
  ExpectNames(names, expected);
}

// "Jan" matches in English as well and becomes "Jän", while "Mar" is not "MRZ" and "JANUARY" is
// not "JANUAR", so both stay.
TEST(AdjustLocaleNames, EnglishTablesOnlyGetJanuary) {
  TLocaleNames names = EnglishNames();
  AdjustLocaleNames(names);
  TLocaleNames expected = EnglishNames();
  expected.ShortMonthNames[0] = u"Jän";
  ExpectNames(names, expected);
}

struct TNameCase {
  std::u16string Name;
  std::u16string Adjusted;
};

// A single unit is dropped from the end: "So.." keeps one full stop, "S.o" keeps its inner one,
// and an empty name is left alone.
TEST(AdjustLocaleNames, ShortDayNamesLoseOneFullStop) {
  const TNameCase cases[] = {{u".", u""}, {u"So..", u"So."}, {u"", u""}, {u"S.o", u"S.o"}};
  for (const TNameCase& c : cases) {
    TLocaleNames names;
    names.ShortDayNames[3] = c.Name;
    AdjustLocaleNames(names);
    EXPECT_EQ(EncodeUtf8(names.ShortDayNames[3]), EncodeUtf8(c.Adjusted));
  }
}

// Month names keep their full stop, so "Jan." does not equal "JAN" and stays. Slot 5 shows that
// the text decides, not the position in the table.
TEST(AdjustLocaleNames, ShortMonthNamesCompareUpperCasedWholeNames) {
  const TNameCase cases[] = {{u"jan", u"Jän"}, {u"JAN", u"Jän"},   {u"mRz", u"Mär"}, {u"Jan.", u"Jan."},
                             {u"Mär", u"Mär"}, {u"März", u"März"}, {u"Mar", u"Mar"}, {u"Ja", u"Ja"}};
  for (const TNameCase& c : cases) {
    TLocaleNames names;
    names.ShortMonthNames[5] = c.Name;
    AdjustLocaleNames(names);
    EXPECT_EQ(EncodeUtf8(names.ShortMonthNames[5]), EncodeUtf8(c.Adjusted));
  }
}

// The search through the long names stops at its first hit, here index 1, so the match at index 4
// keeps its spelling.
TEST(AdjustLocaleNames, OnlyTheFirstJanuarOfTheLongNamesChanges) {
  TLocaleNames names;
  names.LongMonthNames[1] = u"JANUAR";
  names.LongMonthNames[4] = u"januar";
  AdjustLocaleNames(names);
  EXPECT_EQ(EncodeUtf8(names.LongMonthNames[1]), "Jänner");
  EXPECT_EQ(EncodeUtf8(names.LongMonthNames[4]), "januar");
}

TEST(LocaleNames, AreFilledFromTheUserLocale) {
  const TLocaleNames& names = LocaleNames();
  for (const std::u16string& name : names.ShortDayNames) EXPECT_FALSE(name.empty());
  for (const std::u16string& name : names.ShortMonthNames) EXPECT_FALSE(name.empty());
  for (const std::u16string& name : names.LongMonthNames) EXPECT_FALSE(name.empty());
}

}  // namespace

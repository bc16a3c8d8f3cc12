#pragma once
// The process-wide date-name tables of the user's locale.

#include <array>
#include <string>

struct TLocaleNames {
  std::array<std::u16string, 7> ShortDayNames;     // Sunday first
  std::array<std::u16string, 12> ShortMonthNames;  // January first
  std::array<std::u16string, 12> LongMonthNames;   // January first
};

// The tables, filled from the user's locale on first use. The program only adjusts them at
// start-up and reads them nowhere else; they stay, with their tests.
TLocaleNames& LocaleNames();

// Start-up step: drops a trailing full stop from the short day names and puts in the
// Austrian forms "Jän", "Mär" and "Jänner".
void AdjustLocaleNames();
void AdjustLocaleNames(TLocaleNames& names);

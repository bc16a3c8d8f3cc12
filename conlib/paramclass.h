#pragma once
// Splits the command-line arguments into file tokens and switch tokens.

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A set of 8-bit character codes.
using TCharSet = std::bitset<256>;

// Splits a raw command line into arguments as the Windows runtime does, without backslash
// escapes; the program's own name (the first argument) is skipped.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

class TParamClass {
 public:
  // A switch token begins with a character of Parameterzeichen; with ParameterInGbS its second
  // character is upper-cased. With splitInsideArguments false a switch character starts a
  // switch only at the beginning of an argument. With trimBlanks false the blanks around a
  // token are kept as part of it.
  TParamClass(const TCharSet& Parameterzeichen, bool ParameterInGbS,
              const std::vector<std::u16string>& arguments, bool splitInsideArguments = true,
              bool trimBlanks = true);

  std::int32_t DateienCount() const { return static_cast<std::int32_t>(FDateien.size()); }
  std::int32_t ParameterCount() const { return static_cast<std::int32_t>(FParameter.size()); }
  // Index counts from 1; out of range gives empty text.
  std::u16string GetDateien(std::int32_t Index) const { return Item(FDateien, Index); }
  std::u16string GetParameter(std::int32_t Index) const { return Item(FParameter, Index); }

 private:
  static std::u16string Item(const std::vector<std::u16string>& list, std::int32_t Index);
  void Finish(std::u16string& token, bool isSwitch, bool ParameterInGbS);

  bool FTrimBlanks = true;

  std::vector<std::u16string> FDateien;
  std::vector<std::u16string> FParameter;
};

// Feeds arbitrary command lines to the splitter and the tokenizer. The first byte picks the
// switch character and the options; the rest is the line as UTF-16LE.

#include <cstdint>
#include <string>
#include <vector>

#include "conlib/paramclass.h"

namespace {

bool IsBlank(char16_t c) { return c <= 0x20; }

std::u16string WithoutBlanks(std::u16string_view text) {
  std::u16string kept;
  for (const char16_t c : text) {
    if (!IsBlank(c)) kept += c;
  }
  return kept;
}

void CheckToken(const std::u16string& token, bool isSwitch, char16_t switchCharacter) {
  if (token.empty() || IsBlank(token.front()) || IsBlank(token.back())) __builtin_trap();
  if (isSwitch && !IsBlank(switchCharacter) && token.front() != switchCharacter) __builtin_trap();
}

// One argument alone: its file token (at most one, before the first switch) and its switch
// tokens keep every character that is not a blank, in order; only the letter after a switch
// character may change case.
void CheckArgument(const std::u16string& argument, char16_t switchCharacter, bool upper, bool split) {
  TCharSet switches;
  switches.set(switchCharacter);
  const TParamClass params(switches, upper, {argument}, split);
  if (params.DateienCount() > 1) __builtin_trap();
  if (!split && params.ParameterCount() > 1) __builtin_trap();
  std::u16string joined = params.GetDateien(1);
  CheckToken(joined.empty() ? u"x" : joined, false, switchCharacter);
  for (std::int32_t i = 1; i <= params.ParameterCount(); ++i) {
    const std::u16string token = params.GetParameter(i);
    CheckToken(token, true, switchCharacter);
    joined += token;
  }
  if (!params.GetParameter(0).empty() || !params.GetParameter(params.ParameterCount() + 1).empty()) __builtin_trap();
  const std::u16string expected = WithoutBlanks(argument);
  const std::u16string got = WithoutBlanks(joined);
  if (got.size() != expected.size()) __builtin_trap();
  if (!upper && got != expected) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char16_t switchCharacter = data[0] & 0x80 ? u'-' : static_cast<char16_t>(data[0] & 0x7F);
  std::u16string line((size - 1) / 2, u'\0');
  for (std::size_t i = 0; i < line.size(); ++i) {
    line[i] = static_cast<char16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
  }
  const std::vector<std::u16string> arguments = SplitCommandLine(line);
  for (const std::u16string& argument : arguments) {
    if (argument.empty() || argument.find_first_of(std::u16string_view(u"\"\0", 2)) != std::u16string::npos) {
      __builtin_trap();
    }
  }
  TCharSet switches;
  switches.set(u'/');
  const TParamClass all(switches, true, arguments, true);
  for (std::int32_t i = 1; i <= all.DateienCount(); ++i) CheckToken(all.GetDateien(i), false, u'/');
  for (std::int32_t i = 1; i <= all.ParameterCount(); ++i) CheckToken(all.GetParameter(i), true, u'/');
  for (const std::u16string& argument : arguments) {
    CheckArgument(argument, switchCharacter, (data[0] & 1) != 0, (data[0] & 2) != 0);
  }
  return 0;
}

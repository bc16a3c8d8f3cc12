/*
 * Turns a command line into file tokens and switch tokens in two stages. SplitCommandLine cuts a
 * raw line into arguments at blanks outside quotes; TParamClass then cuts each argument at its
 * switch characters and hands each piece to Finish, which files it in one of two lists.
 */
#include "conlib/paramclass.h"

#include "conlib/codepage.h"

namespace {

bool IsBlank(char16_t c) { return c <= 0x20; }

// Skips the blanks (U+0001..U+0020) and empty quoted pairs in front of an argument.
std::size_t SkipSeparators(std::u16string_view line, std::size_t i) {
  for (;;) {
    while (i < line.size() && line[i] != 0 && IsBlank(line[i])) ++i;
    // A pair directly before text is skipped too, so an empty quoted argument leaves no entry.
    if (i + 1 < line.size() && line[i] == u'"' && line[i + 1] == u'"') {
      i += 2;
    } else {
      return i;
    }
  }
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> arguments;
  std::size_t i = 0;
  for (;;) {
    i = SkipSeparators(line, i);
    std::u16string argument;
    // Blanks end an argument only here, outside quotes; the inner loop takes them as text. A
    // missing closing quote lets the argument run to the end of the line.
    while (i < line.size() && line[i] > 0x20) {
      if (line[i] == u'"') {
        ++i;
        while (i < line.size() && line[i] != 0 && line[i] != u'"') argument += line[i++];
        if (i < line.size() && line[i] == u'"') ++i;
      } else {
        argument += line[i++];
      }
    }
    // Nothing was collected, so the line has ended, at its last character or at a NUL.
    if (argument.empty()) break;
    arguments.push_back(argument);
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

TParamClass::TParamClass(const TCharSet& Parameterzeichen, bool ParameterInGbS,
                         const std::vector<std::u16string>& arguments, bool splitInsideArguments,
                         bool trimBlanks)
    : FTrimBlanks(trimBlanks) {
  for (const std::u16string& argument : arguments) {
    std::u16string token;
    bool isSwitch = false;
    for (std::size_t i = 0; i < argument.size(); ++i) {
      const char16_t c = argument[i];
      // The range test comes first because the set has 256 entries and test throws beyond them.
      if (c < 256 && Parameterzeichen.test(c) && (splitInsideArguments || i == 0)) {
        // Closes the piece before the switch character: "a/b" gives file "a", then switch "/b".
        // The flag stays set until the argument ends.
        Finish(token, isSwitch, ParameterInGbS);
        isSwitch = true;
      }
      token += c;
    }
    Finish(token, isSwitch, ParameterInGbS);
  }
}

std::u16string TParamClass::Item(const std::vector<std::u16string>& list, std::int32_t Index) {
  if (Index < 1 || Index > static_cast<std::int32_t>(list.size())) return std::u16string();
  return list[Index - 1];
}

// Stores a token and empties it for the next piece. One that is empty, after trimming where that
// is on, is dropped.
void TParamClass::Finish(std::u16string& token, bool isSwitch, bool ParameterInGbS) {
  std::size_t first = 0, last = token.size();
  while (FTrimBlanks && first < last && IsBlank(token[first])) ++first;
  while (FTrimBlanks && last > first && IsBlank(token[last - 1])) --last;
  std::u16string trimmed = token.substr(first, last - first);
  token.clear();
  if (trimmed.empty()) return;
  if (!isSwitch) {
    FDateien.push_back(std::move(trimmed));
    return;
  }
  if (ParameterInGbS && trimmed.size() >= 2) trimmed[1] = UpperCase(trimmed.substr(1, 1))[0];
  FParameter.push_back(std::move(trimmed));
}

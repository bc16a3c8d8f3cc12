#pragma once
// Texts are UTF-16 code units (std::u16string); every unit value, 0 and lone surrogate halves
// included, passes through unchanged. Conversion happens only at the operating-system boundary.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Fills the "%s" and "%d" places of format, in order, with args (numbers given as IntToText).
std::u16string Format(std::u16string_view format, std::initializer_list<std::u16string_view> args);

std::u16string IntToText(std::int64_t value);

// Widens 7-bit ASCII bytes, one unit per byte.
std::u16string AsciiToText(std::string_view ascii);

// Text after the last of the given separator characters (all of it when none occurs).
std::u16string ExtractFileName(std::u16string_view path, std::u16string_view separators);

// Overwrites the whole buffer, spare capacity included, and empties text: for secrets. Where the
// caller knows that only the first written units of the buffer were ever written, the rest of
// it is left alone: a large text's spare room may never have been touched at all.
void WipeText(std::u16string& text, std::size_t written = std::u16string::npos);

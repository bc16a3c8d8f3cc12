#pragma once
// Small text services of the container and the console.

#include <string>
#include <string_view>

// The code units of text in reverse order (a surrogate pair comes out swapped). No caller in the
// program, whose container reverses its payload while streaming it; kept, with its tests.
std::u16string ReverseText(std::u16string_view text);

// Replaces Ä Ö Ü ä ö ü ß by the characters whose code page 1252 byte is the letter's code
// page 850 byte, for output that a code page 850 console shows. Only ConsoleConvertUmlauts uses it.
std::u16string ToOemUmlauts(std::u16string_view text);

#pragma once
// Small text utilities.

#include <string>
#include <string_view>

// The code units of text in reverse order (surrogate pairs come out swapped).
std::u16string ReverseText(std::u16string_view text);

#pragma once
// The character sets at the operating-system boundary. Windows: the ANSI code page (GetACP)
// and the console's output and input code pages. POSIX: all three are the locale's character
// set, where plain ASCII (the C locale) counts as UTF-8 so that umlauts survive.

#include <optional>
#include <string>
#include <string_view>

enum class TCodePage { Ansi, ConsoleOutput, ConsoleInput };

// Characters the code page lacks become its best-fit or default replacement.
std::string EncodeText(std::u16string_view text, TCodePage page);
// Bytes the code page cannot decode become U+FFFD.
std::u16string DecodeText(std::string_view bytes, TCodePage page);
// The characters the bytes stand for in the code page; empty when any byte is no part of one,
// so that no two byte sequences ever give the same text.
std::optional<std::u16string> DecodeTextExactly(std::string_view bytes, TCodePage page);

bool AnsiIsUtf8();

// True when every character of text has an exact form in the ANSI code page: none would become
// a best-fit look-alike or the default character.
bool AnsiHoldsText(std::u16string_view text);

// Upper case as the system's locale-aware upper-casing gives it, unit by unit.
std::u16string UpperCase(std::u16string_view text);

#pragma once
// UTF-8 conversions for the places where the outside world speaks UTF-8.

#include <string>
#include <string_view>

// The two halves of a UTF-16 surrogate pair, and the character they make together.
constexpr bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool IsSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
constexpr char32_t JoinSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Lone surrogate halves become U+FFFD, as the Windows conversion does.
std::string EncodeUtf8(std::u16string_view text);
// The same into the start of room, grown where it is too small, so that its memory serves
// call after call; returns how many bytes of room it wrote.
std::size_t EncodeUtf8Into(std::u16string_view text, std::string& room);

// Strict: false on any invalid sequence (overlong forms and encoded surrogates included).
bool DecodeUtf8(std::string_view bytes, std::u16string& text);

// File names on POSIX are bytes: bytes that are not valid UTF-8 map to the lone surrogates
// U+DC80..U+DCFF and back, so every name survives the round trip.
std::u16string DecodeFileNameBytes(std::string_view bytes);
std::string EncodeFileNameBytes(std::u16string_view name);

// Lenient: each invalid byte becomes U+FFFD.
std::u16string DecodeUtf8Lenient(std::string_view bytes);

// Windows-1252, where every byte keeps a character: the five bytes that code page leaves
// unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same number,
// as the Windows conversion makes them.
std::u16string DecodeWindows1252(std::string_view bytes);

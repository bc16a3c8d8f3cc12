#include "conlib/unicode.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "conlib/memory.h"
#include "conlib/parallel.h"
#include "conlib/text.h"

namespace {

// Writes cp as UTF-8 at out; returns the end of what it wrote.
char* PutUtf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, PutUtf8(bytes, cp));
}

char16_t* PutUtf16(char16_t* out, char32_t cp) {
  if (cp < 0x10000) {
    *out++ = static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
  return out;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  char16_t units[2];
  out.append(units, PutUtf16(units, cp));
}

// The code point at text[i], a surrogate pair taken as one (i then moves to its second half),
// a lone surrogate half as U+FFFD.
char32_t CodePointAt(std::u16string_view text, std::size_t& i) {
  const char32_t u = text[i];
  if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
    return JoinSurrogates(u, text[++i]);
  }
  return IsHighSurrogate(u) || IsLowSurrogate(u) ? 0xFFFD : u;
}

// The four units at p as one number, the first in its lowest bits.
std::uint64_t FourUnits(const char16_t* p) {
  static_assert(std::endian::native == std::endian::little);
  std::uint64_t units;
  std::memcpy(&units, p, sizeof units);
  return units;
}

bool AreAscii(std::uint64_t units) { return (units & 0xFF80FF80FF80FF80) == 0; }

// Writes four ASCII units as their four bytes at out.
void PutFourAscii(char* out, std::uint64_t units) {
  units = (units | units >> 8) & 0x0000FFFF0000FFFF;
  const auto bytes = static_cast<std::uint32_t>(units | units >> 16);
  std::memcpy(out, &bytes, sizeof bytes);
}

// Units below U+0800 take one or two bytes each.
bool AreBelowThreeBytes(std::uint64_t units) { return (units & 0xF800F800F800F800) == 0; }

// Writes four units below U+0800 at out; returns the end of what it wrote. Without a branch on
// the length, which in text of several scripts mixed changes too often to be guessed well: two
// bytes are always stored, and out moves on by one or two.
char* PutFourBelowThreeBytes(char* out, std::uint64_t units) {
  for (int k = 0; k < 4; ++k) {
    const auto u = static_cast<std::uint32_t>(units >> (16 * k)) & 0xFFFF;
    const std::uint32_t two = u >= 0x80 ? 1 : 0;
    const std::uint32_t first = two != 0 ? 0xC0 | u >> 6 : u;
    const auto pair = static_cast<std::uint16_t>(first | (0x80 | (u & 0x3F)) << 8);
    std::memcpy(out, &pair, sizeof pair);
    out += 1 + two;
  }
  return out;
}

// Writes the character at p, a surrogate pair as one and a lone half as U+FFFD, at out;
// returns the unit after it.
const char16_t* PutCharacter(const char16_t* p, const char16_t* end, char*& out) {
  const char32_t u = *p++;
  if (IsHighSurrogate(u) && p != end && IsLowSurrogate(*p)) {
    out = PutUtf8(out, JoinSurrogates(u, *p++));
  } else {
    out = PutUtf8(out, IsSurrogate(u) ? 0xFFFD : u);
  }
  return p;
}

// Decodes one well-formed sequence at bytes[i]; returns its length, or 0 when it is invalid.
std::size_t DecodeOne(std::string_view bytes, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<std::uint8_t>(bytes[i]);
  std::size_t length;
  char32_t minimum;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F, minimum = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F, minimum = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + length > bytes.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto b = static_cast<std::uint8_t>(bytes[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || IsSurrogate(cp)) return 0;
  return length;
}

// Decodes bytes[begin, end) into out, one unit or a pair per sequence; an invalid byte becomes
// U+FFFD when lenient and ends the decoding otherwise. Returns the units written, or npos when
// the decoding ended.
std::size_t DecodeRange(std::string_view bytes, std::size_t begin, std::size_t end, char16_t* out,
                        bool lenient) {
  char16_t* const first = out;
  for (std::size_t i = begin; i < end;) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b < 0x80) {
      *out++ = b;
      ++i;
      continue;
    }
    // Two bytes, the most common sequence beyond ASCII in the texts of most languages, on the
    // spot: a lead byte of C2 to DF gives no overlong form and no surrogate.
    if (b >= 0xC2 && b <= 0xDF && i + 1 < bytes.size() &&
        (static_cast<std::uint8_t>(bytes[i + 1]) & 0xC0) == 0x80) {
      *out++ = static_cast<char16_t>((b & 0x1F) << 6 | (static_cast<std::uint8_t>(bytes[i + 1]) & 0x3F));
      i += 2;
      continue;
    }
    char32_t cp;
    const std::size_t length = DecodeOne(bytes, i, cp);
    if (length == 0 && !lenient) return std::string_view::npos;
    out = PutUtf16(out, length == 0 ? 0xFFFD : cp);
    i += length == 0 ? 1 : length;
  }
  return static_cast<std::size_t>(out - first);
}

// The first position from i on that no well-formed sequence runs across: a sequence has at
// most three continuation bytes.
std::size_t PieceStart(std::string_view bytes, std::size_t i) {
  for (int k = 0; k < 3 && i < bytes.size() && (static_cast<std::uint8_t>(bytes[i]) & 0xC0) == 0x80; ++k) ++i;
  return i;
}

// The most units that bytes[begin, end) decode to: strictly, one for every byte but the
// continuation bytes and one more for a four-byte sequence, exact for well-formed UTF-8 and never
// less than what the decoding writes before it meets a sequence that is not; leniently, one for
// every byte, as a byte that is not well formed gives one of its own.
std::size_t MostUnits(std::string_view bytes, std::size_t begin, std::size_t end, bool lenient) {
  if (lenient) return end - begin;
  std::size_t units = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    units += ((b & 0xC0) != 0x80 ? 1 : 0) + (b >= 0xF0 ? 1 : 0);
  }
  return units;
}

// Large texts are decoded in pieces on every core, each where the most units of the pieces
// before it end; the pieces are then moved together where a piece gave fewer. The text is
// made no larger than the units the bytes can give: for a text beyond ASCII, fewer than its
// bytes.
bool DecodeUtf8Into(std::string_view bytes, std::u16string& text, bool lenient) {
  constexpr std::size_t kParallelMinimum = std::size_t{8} << 20;
  const std::size_t pieces = bytes.size() < kParallelMinimum ? 1 : ThreadCount(bytes.size());
  std::vector<std::size_t> starts(pieces + 1, bytes.size());
  for (std::size_t i = 1; i < pieces; ++i) starts[i] = PieceStart(bytes, bytes.size() / pieces * i);
  starts[0] = 0;
  std::vector<std::size_t> offsets(pieces + 1, 0);
  ForEachIndex(pieces,
               [&](std::size_t i) { offsets[i + 1] = MostUnits(bytes, starts[i], starts[i + 1], lenient); });
  for (std::size_t i = 0; i < pieces; ++i) offsets[i + 1] += offsets[i];
  ReserveLarge(text, offsets.back());
  text.assign(offsets.back(), u'\0');
  std::vector<std::size_t> units(pieces);
  ForEachIndex(pieces, [&](std::size_t i) {
    units[i] = DecodeRange(bytes, starts[i], starts[i + 1], text.data() + offsets[i], lenient);
  });
  std::size_t size = 0;
  for (std::size_t i = 0; i < pieces; ++i) {
    if (units[i] == std::string_view::npos) return false;
    if (offsets[i] != size)
      std::memmove(text.data() + size, text.data() + offsets[i], units[i] * sizeof(char16_t));
    size += units[i];
  }
  text.resize(size);
  return true;
}

}  // namespace

// One pass into room for the most bytes a unit can take, eight units at a time where they all
// take one byte (runs of ASCII, the bulk of most texts) or one or two (Latin, Greek, Cyrillic
// and the like mixed in). This is the conversion of every text file the program writes.
std::size_t EncodeUtf8Into(std::u16string_view text, std::string& room) {
  if (room.size() < text.size() * 3) room.resize(text.size() * 3);
  char* bytes = room.data();
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  while (end - p >= 8) {
    const std::uint64_t first = FourUnits(p), second = FourUnits(p + 4);
    if (AreAscii(first | second)) {
      PutFourAscii(bytes, first);
      PutFourAscii(bytes + 4, second);
      bytes += 8;
      p += 8;
    } else if (AreBelowThreeBytes(first | second)) {
      bytes = PutFourBelowThreeBytes(PutFourBelowThreeBytes(bytes, first), second);
      p += 8;
    } else {
      p = PutCharacter(p, end, bytes);
    }
  }
  while (p != end) p = PutCharacter(p, end, bytes);
  return static_cast<std::size_t>(bytes - room.data());
}

std::string EncodeUtf8(std::u16string_view text) {
  std::string out;
  out.resize(EncodeUtf8Into(text, out));
  return out;
}

bool DecodeUtf8(std::string_view bytes, std::u16string& text) {
  std::u16string out;
  if (!DecodeUtf8Into(bytes, out, false)) {
    // What was decoded up to the fault is plain text.
    WipeText(out);
    return false;
  }
  text = std::move(out);
  return true;
}

std::u16string DecodeFileNameBytes(std::string_view bytes) {
  std::u16string out;
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp;
    const std::size_t length = DecodeOne(bytes, i, cp);
    if (length == 0) {
      out += static_cast<char16_t>(0xDC00 + static_cast<std::uint8_t>(bytes[i]));
      ++i;
    } else {
      AppendUtf16(out, cp);
      i += length;
    }
  }
  return out;
}

std::string EncodeFileNameBytes(std::u16string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] >= 0xDC80 && name[i] <= 0xDCFF) {
      out += static_cast<char>(name[i] - 0xDC00);
    } else {
      AppendUtf8(out, CodePointAt(name, i));
    }
  }
  return out;
}

std::u16string DecodeUtf8Lenient(std::string_view bytes) {
  std::u16string out;
  DecodeUtf8Into(bytes, out, true);
  return out;
}

std::u16string DecodeWindows1252(std::string_view bytes) {
  // 0x80..0x9F; the rest of the code page is Latin-1.
  static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                         0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::u16string text(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    text[i] = byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t{byte};
  }
  return text;
}

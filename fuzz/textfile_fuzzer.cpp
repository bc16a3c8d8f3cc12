// Feeds arbitrary bytes to the plain text file reader: byte-order marks, line splitting and
// invalid UTF-8. The text it gives must be the one the marks call for, its lines whole CR LF
// lines that survive a second pass, and the text written back must read as the same text.

#include <cstdint>
#include <string>
#include <string_view>

#include "conlib/unicode.h"
#include "driver/textfile.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Every line ends with CR LF, no CR or LF stands alone, and no NUL is left.
bool AreWholeLines(std::u16string_view text) {
  if (!text.empty() && !text.ends_with(u"\r\n")) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\0') return false;
    if (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n')) return false;
    if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) return false;
  }
  return true;
}

// Two bytes per unit in the given order; an odd last byte is dropped.
std::u16string Utf16Units(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
    units += static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first);
  }
  return units;
}

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text as UTF-8 keeps it: every surrogate half outside a pair becomes U+FFFD.
std::u16string WithoutLoneSurrogates(std::u16string text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
      ++i;
    } else if (IsHigh(text[i]) || IsLow(text[i])) {
      text[i] = 0xFFFD;
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::u16string text;
  const bool decoded = DecodeTextFile(bytes, text);
  if (!bytes.starts_with(kUtf8Mark) && !decoded) __builtin_trap();
  if (!decoded) return 0;
  // A strictly decoded UTF-8 file holds no lone surrogate, so it encodes back to its bytes.
  if (bytes.starts_with(kUtf8Mark) && EncodeUtf8(text) != bytes.substr(kUtf8Mark.size())) __builtin_trap();
  if (bytes.starts_with("\xFF\xFE") && text != Utf16Units(bytes.substr(2), false)) __builtin_trap();
  if (bytes.starts_with("\xFE\xFF") && text != Utf16Units(bytes.substr(2), true)) __builtin_trap();
  const std::u16string lines = JoinLines(text);
  if (!AreWholeLines(lines) || JoinLines(lines) != lines) __builtin_trap();
  if (lines.size() > 2 * text.size() + 2) __builtin_trap();
  // What the program writes back (UTF-8 behind its mark) reads as the same lines.
  std::u16string again;
  if (!DecodeTextFile(std::string(kUtf8Mark) + EncodeUtf8(lines), again)) __builtin_trap();
  if (again != WithoutLoneSurrogates(lines)) __builtin_trap();
  return 0;
}

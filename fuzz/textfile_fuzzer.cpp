// Feeds arbitrary bytes to the plain text file reader of the Linux text form: byte-order marks,
// UTF-8 against Windows-1252, and the line splitting of the Windows form. Every file decodes
// but one marked UTF-8 whose bytes are none, which is refused; a UTF-16 file gives the units behind its mark,
// valid UTF-8 comes back byte for byte, and the lines JoinLines gives are whole CR LF lines that survive a
// second pass.

#include <cstdint>
#include <string>
#include <string_view>

#include "conlib/unicode.h"
#include "text/textfile_parts.h"

namespace {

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

bool IsUtf16Marked(std::string_view bytes) {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

// Two bytes per unit in the given order; an odd last byte is dropped.
std::u16string Utf16Units(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]),
               second = static_cast<unsigned char>(bytes[i + 1]);
    units += static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first);
  }
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::u16string text;
  // Every byte keeps a character: no file is refused for its encoding, but for one marked as
  // UTF-8 whose bytes are none.
  std::u16string marked;
  const bool damaged = bytes.starts_with(kUtf8Mark) && !DecodeUtf8(bytes.substr(kUtf8Mark.size()), marked);
  if (DecodeTextFile(bytes, text) == damaged) __builtin_trap();
  if (damaged) return 0;
  if (text.size() > bytes.size()) __builtin_trap();
  if (IsUtf16Marked(bytes) && text != Utf16Units(bytes.substr(2), bytes.starts_with("\xFE\xFF")))
    __builtin_trap();
  if (!IsUtf16Marked(bytes)) {
    const std::string_view rest = bytes.starts_with(kUtf8Mark) ? bytes.substr(kUtf8Mark.size()) : bytes;
    // Valid UTF-8 comes back byte for byte; anything else as the UTF-8 of its characters,
    // which reads back as the same text (but for a second mark, which is dropped then).
    std::u16string strict;
    if (DecodeUtf8(rest, strict) && EncodeUtf8(text) != rest) __builtin_trap();
    std::u16string again;
    const std::u16string_view expected =
        text.starts_with(u'\uFEFF') ? std::u16string_view(text).substr(1) : std::u16string_view(text);
    if (!DecodeTextFile(EncodeUtf8(text), again) || again != expected) __builtin_trap();
  }
  const std::u16string lines = JoinLines(text);
  if (!AreWholeLines(lines) || JoinLines(lines) != lines) __builtin_trap();
  if (lines.size() > 2 * text.size() + 2) __builtin_trap();
  return 0;
}

// POSIX text form: the text exactly as stored, in UTF-8 without a mark. Unmarked bytes that
// are not valid UTF-8 were most likely written on Windows, so they are read as Windows-1252,
// where every byte keeps its character.

#include <utility>

#include "conlib/unicode.h"
#include "text/textfile.h"
#include "text/textfile_parts.h"

std::u16string DecodeUnmarkedText(std::string_view bytes) {
  std::u16string text;
  if (!DecodeUtf8(bytes, text)) text = DecodeWindows1252(bytes);
  return text;
}

std::u16string ToTextForm(std::u16string decoded) { return decoded; }

bool WriteTextFile(TReplacementFile& file, std::u16string_view text) {
  return WriteEncodedText(file, std::string_view(), text, EncodeUtf8Into);
}

namespace {

// Whether the UTF-8 form reads back as text: it holds no lone surrogate half, and a U+FEFF at
// its start would be read as a mark.
bool KeepsItsCharactersInUtf8(std::u16string_view text) {
  if (text.starts_with(u'\uFEFF')) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsSurrogate(text[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool DecodingTakesEveryByte(std::string_view bytes) {
  const TTextMark mark = FindTextMark(bytes);
  const bool utf16 = mark == TTextMark::Utf16Le || mark == TTextMark::Utf16Be;
  return !utf16 || (bytes.size() - TextMarkSize(mark)) % 2 == 0;
}

bool TextFormGivesBack(std::u16string_view text) { return KeepsItsCharactersInUtf8(text); }

bool LegacyTextToRewrite(std::string_view bytes, std::u16string& text) {
  std::u16string decoded;
  // Bytes marked UTF-8 that are none stay for the reader, which refuses them when they are stored.
  if (!DecodeTextFile(bytes, decoded)) return false;
  // Valid UTF-8 without a mark is the form already.
  if (EncodeUtf8(decoded) == bytes || !KeepsItsCharactersInUtf8(decoded)) return false;
  text = std::move(decoded);
  return true;
}

bool ConvertLegacyTextFile(const std::u16string& path, TDigest* written) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) return false;
  std::u16string text;
  // Bytes that stay read back by their mark as the same characters.
  return !LegacyTextToRewrite(bytes, text) || SaveTextFile(path, text, written);
}

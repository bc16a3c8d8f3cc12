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
  return WriteEncodedText(file, std::string_view(), text, EncodeUtf8);
}

bool ConvertLegacyTextFile(const std::u16string& path) {
  std::string bytes;
  std::u16string text;
  if (!ReadFileBytes(path, bytes) || !DecodeTextFile(bytes, text)) return false;
  // Valid UTF-8 without a mark is the form already; the file stays untouched.
  return EncodeUtf8(text) == bytes || SaveTextFile(path, text);
}

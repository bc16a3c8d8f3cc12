// POSIX text form: the text exactly as stored, in UTF-8 without a mark. Unmarked bytes that
// are not valid UTF-8 were most likely written on Windows, so they are read as Windows-1252,
// where every byte keeps its character. Bytes marked as UTF-8 that are none are damaged: read
// as anything else, the text would change unseen.

#include <utility>

#include "conlib/unicode.h"
#include "text/textfile.h"
#include "text/textfile_parts.h"

namespace {

std::u16string DecodeUnmarked(std::string_view bytes) {
  std::u16string text;
  if (!DecodeUtf8(bytes, text)) text = DecodeWindows1252(bytes);
  return text;
}

}  // namespace

bool DecodeTextFile(std::string_view bytes, std::u16string& text) {
  const TTextMark mark = FindTextMark(bytes);
  const std::string_view rest = bytes.substr(TextMarkSize(mark));
  switch (mark) {
    case TTextMark::Utf8:
      return DecodeUtf8(rest, text);
    case TTextMark::Utf16Le:
    case TTextMark::Utf16Be:
      text = DecodeUtf16(rest, mark == TTextMark::Utf16Be);
      return true;
    case TTextMark::None:
      break;
  }
  text = DecodeUnmarked(rest);
  return true;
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

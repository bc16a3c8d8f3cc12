#include "driver/textfile.h"

#include "conlib/codepage.h"
#include "conlib/unicode.h"
#include "winsys/files.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    text[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  }
  return text;
}

bool ReadAll(const std::u16string& path, std::string& bytes) {
  TInputFile file;
  if (!file.Open(path)) return false;
  char buffer[65536];
  for (;;) {
    std::size_t read = 0;
    if (!file.Read(buffer, sizeof buffer, read)) return false;
    if (read == 0) return file.Close();
    bytes.append(buffer, read);
  }
}

}  // namespace

std::u16string JoinLines(std::u16string_view text) {
  std::u16string joined;
  joined.reserve(text.size() + 2);
  std::size_t i = 0;
  while (i < text.size() && text[i] != u'\0') {
    const std::size_t end = text.find_first_of(std::u16string_view(u"\r\n\0", 3), i);
    const std::size_t stop = end == std::u16string_view::npos ? text.size() : end;
    joined.append(text, i, stop - i);
    joined += u"\r\n";
    i = stop;
    if (i < text.size() && text[i] == u'\r') ++i;
    if (i < text.size() && text[i] == u'\n' && (i == stop || text[i - 1] == u'\r')) ++i;
  }
  return joined;
}

bool DecodeTextFile(std::string_view bytes, std::u16string& text) {
  if (bytes.starts_with(kUtf8Mark)) return DecodeUtf8(bytes.substr(kUtf8Mark.size()), text);
  if (bytes.starts_with(kUtf16LeMark)) {
    text = DecodeUtf16(bytes.substr(2), false);
  } else if (bytes.starts_with(kUtf16BeMark)) {
    text = DecodeUtf16(bytes.substr(2), true);
  } else {
    text = DecodeText(bytes, TCodePage::Ansi);
  }
  return true;
}

bool LoadTextFile(const std::u16string& path, std::u16string& text) {
  std::string bytes;
  std::u16string decoded;
  if (!ReadAll(path, bytes) || !DecodeTextFile(bytes, decoded)) return false;
  text = JoinLines(decoded);
  return true;
}

bool SaveTextFile(const std::u16string& path, std::u16string_view text) {
  std::string bytes = AnsiIsUtf8() ? std::string(kUtf8Mark) : std::string();
  bytes += EncodeText(JoinLines(text), TCodePage::Ansi);
  TReplacementFile file(path, TReplaceMode::PrivateFile);
  return file.Open() && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

/*
 * Converts between text files and the UTF-16 text the program works on. Loading reads all the
 * bytes, picks the encoding by the byte order mark and brings every line end to CR LF. Writing
 * applies the same line rule, then encodes in pieces into a replacement file. WriteTextFile leaves
 * the commit to its caller, while SaveTextFile does both.
 */
#include "driver/textfile.h"

#include <algorithm>

#include "conlib/codepage.h"
#include "conlib/unicode.h"
#include "winsys/files.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
// Text is encoded and written a piece at a time, so its bytes never stand in memory whole.
constexpr std::size_t kUnitsPerWrite = std::size_t{1} << 18;

// Expects the mark to be removed already. An odd last byte is dropped: three bytes give one unit.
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
  std::uint64_t size = 0;
  // The size only saves reallocations; when it is unknown the loop still reads to the end.
  if (file.Size(size) && size < bytes.max_size()) bytes.reserve(static_cast<std::size_t>(size));
  char buffer[65536];
  for (;;) {
    std::size_t read = 0;
    if (!file.Read(buffer, sizeof buffer, read)) return false;
    if (read == 0) return file.Close();
    bytes.append(buffer, read);
  }
}

// True when JoinLines gives text back unchanged: every line ends with CR LF, and there is no
// lone CR, lone LF or NUL. Text out of a container nearly always is such, and is then not copied.
bool AreWholeLines(std::u16string_view text) {
  if (text.empty()) return true;
  // This also keeps text[i + 1] below in range, as the last character is now known to be LF and
  // not CR.
  if (!text.ends_with(u"\r\n")) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c > u'\r') continue;
    if (c == u'\0' || (c == u'\r' && text[i + 1] != u'\n') || (c == u'\n' && (i == 0 || text[i - 1] != u'\r'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Text ends at the first NUL, and a last line without an end gets one: "a\nb" becomes
// "a\r\nb\r\n", and empty text stays empty.
std::u16string JoinLines(std::u16string_view text) {
  std::u16string joined;
  joined.reserve(text.size() + 2);
  std::size_t i = 0;
  while (i < text.size() && text[i] != u'\0') {
    // The length is given because the set contains a NUL, which would otherwise end it.
    const std::size_t end = text.find_first_of(std::u16string_view(u"\r\n\0", 3), i);
    const std::size_t stop = end == std::u16string_view::npos ? text.size() : end;
    joined.append(text, i, stop - i);
    joined += u"\r\n";
    i = stop;
    if (i < text.size() && text[i] == u'\r') ++i;
    // CR LF counts as one line end, but LF CR as two, so "a\n\rb" keeps an empty line between a
    // and b.
    if (i < text.size() && text[i] == u'\n' && (i == stop || text[i - 1] == u'\r')) ++i;
  }
  return joined;
}

bool DecodeTextFile(std::string_view bytes, std::u16string& text) {
  // Only this branch can fail; the others accept any bytes.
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
  std::u16string decoded;
  {
    // The block frees the raw bytes before the lines are joined, so that fewer copies stand in
    // memory at once.
    std::string bytes;
    if (!ReadAll(path, bytes) || !DecodeTextFile(bytes, decoded)) return false;
  }
  // The caller's text is set only here, so a failed load leaves it as it was.
  text = AreWholeLines(decoded) ? std::move(decoded) : JoinLines(decoded);
  return true;
}

bool WriteTextFile(TReplacementFile& file, std::u16string_view text) {
  std::u16string joined;
  if (!AreWholeLines(text)) {
    joined = JoinLines(text);
    // The view now points into joined, which must therefore live until the loop ends.
    text = joined;
  }
  if (!file.Open()) return false;
  // With this mark DecodeTextFile later reads the file as UTF-8.
  if (AnsiIsUtf8() && !file.Write(kUtf8Mark.data(), kUtf8Mark.size())) return false;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(text.size(), start + kUnitsPerWrite);
    // A surrogate pair stays in one piece, so that it converts as one character.
    if (end < text.size() && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
    const std::string bytes = EncodeText(text.substr(start, end - start), TCodePage::Ansi);
    if (!file.Write(bytes.data(), bytes.size())) return false;
    // When a pair was held back, the next piece starts with its first half.
    start = end;
  }
  return true;
}

bool SaveTextFile(const std::u16string& path, std::u16string_view text) {
  TReplacementFile file(path, TReplaceMode::PrivateFile);
  return WriteTextFile(file, text) && file.Commit();
}

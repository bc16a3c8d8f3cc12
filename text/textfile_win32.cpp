// Windows text form: lines each ending with CR LF, in the ANSI code page, or in UTF-8 with its
// mark where that code page cannot hold every character exactly. Read by mark, else as UTF-8
// where the bytes are valid UTF-8 beyond ASCII, else in the ANSI code page.

#include <algorithm>

#include "conlib/codepage.h"
#include "conlib/text.h"
#include "conlib/unicode.h"
#include "text/textfile.h"
#include "text/textfile_parts.h"

namespace {

// True when JoinLines gives text back unchanged: every line ends with CR LF, and there is no
// lone CR, lone LF or NUL. Text out of a container nearly always is such, and is then not copied.
bool AreWholeLines(std::u16string_view text) {
  if (text.empty()) return true;
  if (!text.ends_with(u"\r\n")) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c > u'\r') continue;
    if (c == u'\0' || (c == u'\r' && text[i + 1] != u'\n') ||
        (c == u'\n' && (i == 0 || text[i - 1] != u'\r'))) {
      return false;
    }
  }
  return true;
}

bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::size_t EncodeAnsiInto(std::u16string_view text, std::string& bytes) {
  WipeBytes(bytes);
  bytes = EncodeText(text, TCodePage::Ansi);
  return bytes.size();
}

}  // namespace

std::u16string DecodeUnmarkedText(std::string_view bytes) {
  // Editors of today (Notepad among them) save UTF-8 without a mark. Text in the ANSI code page
  // that holds more than ASCII is hardly ever valid UTF-8 by chance.
  std::u16string text;
  if (!IsAscii(bytes) && DecodeUtf8(bytes, text)) return text;
  return DecodeText(bytes, TCodePage::Ansi);
}

bool DecodingTakesEveryByte(std::string_view) { return true; }

bool TextFormGivesBack(std::u16string_view) { return true; }

std::u16string ToTextForm(std::u16string decoded) {
  if (AreWholeLines(decoded)) return decoded;
  std::u16string joined = JoinLines(decoded);
  WipeText(decoded);
  return joined;
}

bool WriteTextFile(TReplacementFile& file, std::u16string_view text) {
  std::u16string joined;
  if (!AreWholeLines(text)) {
    joined = JoinLines(text);
    text = joined;
  }
  // A character the ANSI code page cannot hold exactly would be lost or changed there; UTF-8
  // with its mark keeps every one, and reads back by that mark.
  const bool written = !AnsiIsUtf8() && EveryPieceHolds(text, AnsiHoldsText)
                           ? WriteEncodedText(file, {}, text, EncodeAnsiInto)
                           : WriteEncodedText(file, kUtf8Mark, text, EncodeUtf8Into);
  WipeText(joined);
  return written;
}

bool ConvertLegacyTextFile(const std::u16string&, TDigest*) { return true; }

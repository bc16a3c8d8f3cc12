/*
 * Converts between UTF-16 and the Windows code pages, and upper-cases text through the system. The
 * conversions first pick a code page, then call the system twice: once without a buffer to learn
 * the size, once to fill a string of that size. Both calls need the same code page, flags and
 * input, or the size would not fit. Empty text returns early, since the system treats a length of
 * 0 as an error.
 */
#include <windows.h>

#include "conlib/codepage.h"

namespace {

// Asks the system on every call, so a code page changed during the run takes effect at the next
// conversion.
UINT CodePageOf(TCodePage page) {
  switch (page) {
    case TCodePage::ConsoleOutput: return GetConsoleOutputCP();
    case TCodePage::ConsoleInput: return GetConsoleCP();
    case TCodePage::Ansi: break;
  }
  return GetACP();
}

}  // namespace

std::string EncodeText(std::u16string_view text, TCodePage page) {
  if (text.empty()) return std::string();
  const UINT cp = CodePageOf(page);
  const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int units = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(cp, 0, wide, units, nullptr, 0, nullptr, nullptr);
  std::string bytes(size, '\0');
  WideCharToMultiByte(cp, 0, wide, units, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::u16string DecodeText(std::string_view bytes, TCodePage page) {
  if (bytes.empty()) return std::u16string();
  const UINT cp = CodePageOf(page);
  const int count = static_cast<int>(bytes.size());
  const int size = MultiByteToWideChar(cp, 0, bytes.data(), count, nullptr, 0);
  std::u16string text(size, u'\0');
  MultiByteToWideChar(cp, 0, bytes.data(), count, reinterpret_cast<wchar_t*>(text.data()), size);
  return text;
}

std::optional<std::u16string> DecodeTextExactly(std::string_view bytes, TCodePage page) {
  if (bytes.empty()) return std::u16string();
  const UINT cp = CodePageOf(page);
  const int count = static_cast<int>(bytes.size());
  // With this flag an invalid byte makes the call return 0 instead of being replaced.
  const int size = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), count, nullptr, 0);
  // A code page that has no such check decodes as it can.
  if (size == 0) {
    if (GetLastError() == ERROR_INVALID_FLAGS) return DecodeText(bytes, page);
    return std::nullopt;
  }
  std::u16string text(size, u'\0');
  MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, bytes.data(), count, reinterpret_cast<wchar_t*>(text.data()),
                      size);
  return text;
}

bool AnsiIsUtf8() { return GetACP() == CP_UTF8; }

bool AnsiHoldsText(std::u16string_view text) {
  // UTF-8 has to leave here, because the call below rejects both its flag and a usedDefault
  // pointer for that code page.
  if (text.empty() || AnsiIsUtf8()) return true;
  BOOL usedDefault = FALSE;
  const int size = WideCharToMultiByte(GetACP(), WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(text.data()),
                                       static_cast<int>(text.size()), nullptr, 0, nullptr, &usedDefault);
  // A code page that cannot tell (size 0) counts as not holding the text.
  return size > 0 && !usedDefault;
}

std::u16string UpperCase(std::u16string_view text) {
  std::u16string result(text);
  // Works in place on the copy, so the length stays the same.
  if (!result.empty()) CharUpperBuffW(reinterpret_cast<wchar_t*>(result.data()), static_cast<DWORD>(result.size()));
  return result;
}

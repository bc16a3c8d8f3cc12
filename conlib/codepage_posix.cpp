#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <cwctype>
#include <optional>

#include "conlib/codepage.h"
#include "conlib/secret.h"
#include "conlib/unicode.h"

namespace {

// The locale's character set, or empty text for UTF-8 (which plain ASCII also means).
const std::string& LocaleCharset() {
  static const std::string charset = [] {
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0)) return std::string();
    std::string name = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    if (name == "UTF-8" || name == "utf8" || name == "ANSI_X3.4-1968" || name == "ASCII") return std::string();
    return name;
  }();
  return charset;
}

// Runs iconv over input; on a unit or byte it cannot convert, appends replacement and skips
// skipBytes of input, or, without a replacement, answers nothing (nor where the conversion is
// unknown). Keys typed pass here on their way: the result and every buffer on the way are wiped.
std::optional<TSecretChars> Convert(const char* from, const char* to, std::string_view input,
                                    std::optional<std::string_view> replacement, std::size_t skipBytes) {
  TSecretChars out;
  iconv_t cd = iconv_open(to, from);
  // iconv_open tells its failure by this one value.
  if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
    if (!replacement) return std::nullopt;
    return out;
  }
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  char buffer[4096];
  bool whole = true;
  while (whole && inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, outPtr - buffer);
    WipeMemory(buffer, static_cast<std::size_t>(outPtr - buffer));
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      whole = replacement.has_value();
      if (!whole) break;
      out.append(*replacement);
      const std::size_t skip = std::min(skipBytes, inLeft);
      in += skip;
      inLeft -= skip;
    }
  }
  iconv_close(cd);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace

std::string EncodeText(std::u16string_view text, TCodePage) {
  if (LocaleCharset().empty()) return EncodeUtf8(text);
  const std::string target = LocaleCharset() + "//TRANSLIT";
  std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  return std::string(*Convert("UTF-16LE", target.c_str(), bytes, "?", 2));
}

std::u16string DecodeText(std::string_view bytes, TCodePage) {
  if (LocaleCharset().empty()) return DecodeUtf8Lenient(bytes);
  static constexpr char kReplacement[] = {'\xFD', '\xFF'};
  const TSecretChars wide =
      *Convert(LocaleCharset().c_str(), "UTF-16LE", bytes, std::string_view(kReplacement, 2), 1);
  std::u16string text(wide.size() / 2, u'\0');
  std::memcpy(text.data(), wide.data(), text.size() * 2);
  return text;
}

std::optional<std::u16string> DecodeTextExactly(std::string_view bytes, TCodePage) {
  std::u16string text;
  if (LocaleCharset().empty()) {
    if (!DecodeUtf8(bytes, text)) return std::nullopt;
    return text;
  }
  const std::optional<TSecretChars> wide =
      Convert(LocaleCharset().c_str(), "UTF-16LE", bytes, std::nullopt, 0);
  if (!wide) return std::nullopt;
  text.resize(wide->size() / 2);
  std::memcpy(text.data(), wide->data(), text.size() * 2);
  return text;
}

bool AnsiIsUtf8() { return LocaleCharset().empty(); }

bool AnsiHoldsText(std::u16string_view text) {
  if (text.empty() || AnsiIsUtf8()) return true;
  // Without transliteration iconv stops at the first character the character set lacks.
  const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  return Convert("UTF-16LE", LocaleCharset().c_str(), bytes, std::nullopt, 0).has_value();
}

namespace {

// The user's locale for upper-casing; where it is plain ASCII (the C locale), the UTF-8 one,
// as for the console, so that "/ä" still becomes "/Ä".
locale_t UpperCaseLocale() {
  const locale_t none = static_cast<locale_t>(0);
  if (LocaleCharset().empty()) {
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", none);
    if (utf8 != none) return utf8;
  }
  return newlocale(LC_CTYPE_MASK, "", none);
}

}  // namespace

std::u16string UpperCase(std::u16string_view text) {
  static const locale_t locale = UpperCaseLocale();
  std::u16string result(text);
  for (char16_t& unit : result) {
    if (IsSurrogate(unit)) continue;
    const wint_t upper = locale != static_cast<locale_t>(0) ? towupper_l(unit, locale) : towupper(unit);
    if (upper <= 0xFFFF) unit = static_cast<char16_t>(upper);
  }
  return result;
}

#include "container/kolvex.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "conlib/text.h"
#include "winsys/files.h"

namespace {

// Ends every ciphered text; finding it after deciphering proves the password. Part of the file
// format: changing it makes every existing container unreadable.
constexpr std::u16string_view kEndMarker = u"\u27E6Textende\u00B7Pr\u00FCfmarke\u00B7042\u27E7";
static_assert(kEndMarker.size() == 24);

constexpr char kId[3] = {'C', 'D', 'R'};
constexpr std::size_t kMaxHintOrPassword = 255;
// Smaller files cannot hold a header and a valid stream.
constexpr std::uint64_t kMinContainerSize = 29;
// The stream length is a 32-bit quantity in the format; larger files are refused unread.
constexpr std::uint64_t kMaxStreamSize = 0x7FFFFFFF;

// A text that holds plain text for a moment and is wiped when it goes.
struct TSecret {
  std::u16string Value;
  ~TSecret() { WipeText(Value); }
};

bool ReadExactly(TInputFile& file, void* buffer, std::size_t count) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    std::size_t read = 0;
    if (!file.Read(bytes, count, read) || read == 0) return false;
    bytes += read;
    count -= read;
  }
  return true;
}

bool TryDecompress(std::span<const std::uint8_t> bytes, std::u16string& text, std::size_t keepBytes) {
  try {
    text = DecompressText(bytes, kMaxPayloadBytes, keepBytes);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

struct TKolvex::TLoaded {
  std::u16string Hinweis;
  TSecret Text;
  char Nr = '1';
};

TKolvex::TKolvex() { Clear(); }

TKolvex::~TKolvex() { Clear(); }

void TKolvex::Clear() {
  FFilename.clear();
  FHinweis.clear();
  WipeText(FPasswort);
  WipeText(FText);
  std::memcpy(FIdNr.Id, kId, sizeof kId);
  FIdNr.Nr = '1';
}

void TKolvex::SetText(std::u16string value) {
  WipeText(FText);
  FText = std::move(value);
}

void TKolvex::SetIndexedText(int Index, std::u16string_view Value) {
  const std::u16string_view kept = Value.substr(0, std::min(Value.size(), kMaxHintOrPassword));
  if (Index == 1) {
    FHinweis = kept;
  } else {
    WipeText(FPasswort);
    FPasswort = kept;
  }
}

// Built in one buffer: the hint, then the reversed text and the marker, ciphered in place.
TBytes TKolvex::BuildPayload() const {
  TSecret payload;
  payload.Value.reserve(1 + FHinweis.size() + FText.size() + kEndMarker.size());
  payload.Value += static_cast<char16_t>(FHinweis.size());
  payload.Value += FHinweis;
  const std::size_t body = payload.Value.size();
  // Reversed straight into place: appending through reverse iterators would build a copy first.
  payload.Value.resize(body + FText.size());
  std::reverse_copy(FText.begin(), FText.end(), payload.Value.begin() + static_cast<std::ptrdiff_t>(body));
  payload.Value += kEndMarker;
  CryptText(std::span(payload.Value).subspan(body), true);
  return CompressText(payload.Value);
}

TSyError TKolvex::SaveToFile(const std::u16string& AFilename) {
  if (AFilename.empty()) return sesSave;
  try {
    if (FileExists(AFilename)) ResetFileAttributes(AFilename);
    TReplacementFile file(AFilename);
    if (!file.Open()) return sesSave;
    if (FIdNr.Nr < '1') FIdNr.Nr = '1';
    try {
      if (!file.Write(&FIdNr, sizeof FIdNr)) return sesWrite;
      const TBytes payload = BuildPayload();
      if (!file.Write(payload.data(), payload.size())) return sesWrite;
    } catch (...) {
      return sesWrite;
    }
    if (!file.Commit()) return sesSave;
    FFilename = AFilename;
    return sesOK;
  } catch (...) {
    return sesSave;
  }
}

TSyError TKolvex::ReadContainer(TInputFile& file, bool NurHinweis, TLoaded& loaded) const {
  std::uint64_t size = 0;
  if (!file.Size(size)) return selOpen;
  if (size < kMinContainerSize) return selIdInvalid;
  TIdNr header{};
  if (!ReadExactly(file, &header, sizeof header)) return selRead;
  if (std::memcmp(header.Id, kId, sizeof kId) != 0) return selIdInvalid;
  if (header.Nr != '0' && header.Nr != '1') return selNrInvalid;
  if (size - sizeof header > kMaxStreamSize) return selRead;
  TBytes stream(static_cast<std::size_t>(size - sizeof header));
  if (!ReadExactly(file, stream.data(), stream.size())) return selRead;
  TSecret payload;
  // The hint alone needs the first 1 + 65535 units at most; the rest is still checked.
  const bool decompressed = TryDecompress(stream, payload.Value, NurHinweis ? 2 + 2 * 0xFFFF : SIZE_MAX);
  TBytes().swap(stream);
  if (!decompressed) return selPwInvalid;
  std::u16string& units = payload.Value;
  if (units.empty()) return selRead;
  const std::size_t hintLength = std::min<std::size_t>(units[0], units.size() - 1);
  loaded.Hinweis = units.substr(1, hintLength);
  loaded.Nr = header.Nr;
  if (NurHinweis) return selOK;
  // Deciphered, checked and turned round in place; the text then takes the payload's buffer.
  const std::span<char16_t> body = std::span(units).subspan(1 + hintLength);
  CryptText(body, false);
  if (!std::u16string_view(body.data(), body.size()).ends_with(kEndMarker)) return selPwInvalid;
  std::reverse(body.begin(), body.end() - kEndMarker.size());
  units.resize(units.size() - kEndMarker.size());
  units.erase(0, 1 + hintLength);
  loaded.Text.Value = std::move(units);
  return selOK;
}

TSyError TKolvex::LoadFromFile(const std::u16string& AFilename, bool NurHinweis) {
  try {
    if (AFilename.empty() || !FileExists(AFilename)) return selOpen;
    TInputFile file;
    if (!file.Open(AFilename)) return selOpen;
    TLoaded loaded;
    const TSyError status = ReadContainer(file, NurHinweis, loaded);
    if (status != selOK) return status;
    if (!file.Close()) return selOpen;
    FFilename = AFilename;
    FHinweis = std::move(loaded.Hinweis);
    FIdNr.Nr = loaded.Nr;
    if (!NurHinweis) SetText(std::move(loaded.Text.Value));
    return selOK;
  } catch (...) {
    return selRead;
  }
}

TSyError TKolvex::GetHinweisFromFile(const std::u16string& AFilename, std::u16string& Hinweis) const {
  Hinweis.clear();
  TKolvex probe;
  const TSyError status = probe.LoadFromFile(AFilename, true);
  Hinweis.swap(probe.FHinweis);
  return status;
}

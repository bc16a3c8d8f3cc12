#include "container/kolvex.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

#include "conlib/memory.h"
#include "conlib/parallel.h"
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
// Texts are deciphered and turned round on every core in parts of at least this many units.
constexpr std::size_t kUnitsPerCore = std::size_t{1} << 20;
// Both ends of a text are deciphered and swapped in blocks this small, which stay in the cache
// between the two steps.
constexpr std::size_t kBlockUnits = 8192;

// A text that holds plain text for a moment and is wiped when it goes.
struct TSecret {
  std::u16string Value;
  std::size_t Written = std::u16string::npos;  // units of Value's buffer ever written
  ~TSecret() { WipeText(Value, Written); }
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
  // The payload as inflated; after a full load, the plain text in its place.
  TSecret Text;
  char Nr = '1';
  // The file's identity when it stayed the same while it was read, and the digest of its bytes.
  std::optional<TFileIdentity> Identity;
  TDigest Digest;
};

struct TKolvex::TReadAhead {
  std::u16string Filename;
  TFileIdentity Identity;
  TDigest Digest;
  char Nr;
  std::u16string Payload;  // still ciphered
};

TKolvex::TKolvex() { Clear(); }

TKolvex::~TKolvex() { Clear(); }

void TKolvex::Clear() {
  FReadAhead.reset();
  FFilename.clear();
  WipeText(FHinweis);
  FPasswort.Wipe();
  WipeText(FText, FTextWritten);
  FTextWritten = std::u16string::npos;
  std::memcpy(FIdNr.Id, kId, sizeof kId);
  FIdNr.Nr = '1';
}

void TKolvex::SetText(std::u16string value) {
  WipeText(FText, FTextWritten);
  FText = std::move(value);
  FTextWritten = std::u16string::npos;
}

void TKolvex::SetIndexedText(int Index, std::u16string_view Value) {
  const std::u16string_view kept = Value.substr(0, std::min(Value.size(), kMaxHintOrPassword));
  if (Index == 1) {
    FHinweis = kept;
  } else {
    FPasswort.Wipe();
    FPasswort = kept;
  }
}

// The units are computed where they are needed, piece by piece on several threads: the
// payload never stands in memory whole, and the plain text is never copied.
void TKolvex::FillPayload(std::size_t offset, std::span<char16_t> out) const {
  const std::size_t head = 1 + FHinweis.size();
  std::size_t done = 0;
  for (; done < out.size() && offset + done < head; ++done) {
    const std::size_t position = offset + done;
    out[done] = position == 0 ? static_cast<char16_t>(FHinweis.size()) : FHinweis[position - 1];
  }
  if (done == out.size()) return;
  // Body position b holds the text's unit N - 1 - b for b below N, then the end marker.
  const std::span<char16_t> body = out.subspan(done);
  const std::size_t first = offset + done - head;
  const std::size_t n = FText.size();
  const std::size_t reversed = first < n ? std::min(body.size(), n - first) : 0;
  if (reversed > 0) {
    const auto textEnd = FText.begin() + static_cast<std::ptrdiff_t>(n - first);
    std::reverse_copy(textEnd - static_cast<std::ptrdiff_t>(reversed), textEnd, body.begin());
  }
  for (std::size_t i = reversed; i < body.size(); ++i) body[i] = kEndMarker[first + i - n];
  CryptText(body, true, first);
}

bool TKolvex::WritePayload(TReplacementFile& file) const {
  const std::size_t units = 1 + FHinweis.size() + FText.size() + kEndMarker.size();
  return CompressPayload(
      units, [this](std::size_t offset, std::span<char16_t> out) { FillPayload(offset, out); },
      [&file](std::span<const std::uint8_t> bytes) { return file.Write(bytes.data(), bytes.size()); });
}

TSyError TKolvex::SaveToFile(const std::u16string& AFilename) {
  if (AFilename.empty()) return sesSave;
  try {
    if (FileExists(AFilename)) ResetFileAttributes(AFilename);
    TReplacementFile file(AFilename);
    const TSyError status = WriteToFile(file);
    if (status != sesOK) return status;
    if (!file.Commit()) return sesSave;
    FFilename = AFilename;
    return sesOK;
  } catch (...) {
    return sesSave;
  }
}

TSyError TKolvex::WriteToFile(TReplacementFile& file) {
  FReadAhead.reset();
  try {
    if (!file.Open()) return sesSave;
  } catch (...) {
    return sesSave;
  }
  if (FIdNr.Nr < '1') FIdNr.Nr = '1';
  try {
    if (!file.Write(&FIdNr, sizeof FIdNr)) return sesWrite;
    return WritePayload(file) ? sesOK : sesWrite;
  } catch (...) {
    return sesWrite;
  }
}

std::size_t TKolvex::MaxTextUnits() {
  return kMaxPayloadBytes / 2 - 1 - kMaxHintOrPassword - kEndMarker.size();
}

// Deflate adds a few bytes for every block it cannot shrink, and a few for every piece.
std::uint64_t TKolvex::MaxFileSize() {
  return sizeof(TIdNr) + std::min<std::uint64_t>(kMaxStreamSize, kMaxPayloadBytes + kMaxPayloadBytes / 8);
}

TSyError TKolvex::ReadContainer(TInputFile& file, std::uint64_t size, std::size_t keepBytes,
                                TLoaded& loaded) const {
  if (size < kMinContainerSize) return selIdInvalid;
  TIdNr header{};
  if (!ReadExactly(file, &header, sizeof header)) return selRead;
  if (std::memcmp(header.Id, kId, sizeof kId) != 0) return selIdInvalid;
  if (header.Nr != '0' && header.Nr != '1') return selNrInvalid;
  if (size - sizeof header > kMaxStreamSize) return selRead;
  const auto streamSize = static_cast<std::size_t>(size - sizeof header);
  // The bytes are read straight into fresh memory: zeros written there first would cost about
  // as much again as the reading.
  auto stream = std::make_unique_for_overwrite<std::uint8_t[]>(streamSize);
  PrepareLargeBuffer(stream.get(), streamSize);
  if (!ReadExactly(file, stream.get(), streamSize)) return selRead;
  const bool decompressed = TryDecompress(std::span(stream.get(), streamSize), loaded.Text.Value, keepBytes);
  stream.reset();
  if (!decompressed) return selPwInvalid;
  loaded.Nr = header.Nr;
  return selOK;
}

TSyError TKolvex::ReadPayload(TInputFile& file, const std::u16string& AFilename, std::size_t keepBytes,
                              TLoaded& loaded) {
  // The payload of a hint read serves one load at most, and only while the file is unchanged.
  const std::unique_ptr<TReadAhead> ahead = std::move(FReadAhead);
  TFileIdentity before;
  if (!file.Identity(before)) return selOpen;
  if (ahead && ahead->Filename == AFilename && ahead->Identity == before) {
    loaded.Text.Value = std::move(ahead->Payload);
    loaded.Nr = ahead->Nr;
    return selOK;
  }
  const TSyError status = ReadContainer(file, before.Size, keepBytes, loaded);
  TFileIdentity after;
  if (status == selOK && file.Identity(after) && after == before) {
    loaded.Identity = before;
    loaded.Digest = file.ReadDigest();
  }
  return status;
}

TSyError TKolvex::TakeApart(bool NurHinweis, TLoaded& loaded) const {
  std::u16string& units = loaded.Text.Value;
  if (units.empty()) return selRead;
  const std::size_t hintLength = std::min<std::size_t>(units[0], units.size() - 1);
  loaded.Hinweis = units.substr(1, hintLength);
  if (NurHinweis) return selOK;
  // Checked by the end marker first, then deciphered and turned round in place; the text then
  // takes the payload's buffer. Turning the hint round with the body puts the text at the front.
  const std::size_t head = 1 + hintLength;
  if (units.size() - head < kEndMarker.size()) return selPwInvalid;
  const TAmounts amounts = CipherAmounts(false);
  const std::span<char16_t> marker = std::span(units).last(kEndMarker.size());
  AddAmounts(marker, amounts, units.size() - head - kEndMarker.size());
  if (!std::equal(marker.begin(), marker.end(), kEndMarker.begin())) return selPwInvalid;
  units.resize(units.size() - kEndMarker.size());
  const std::size_t textLength = units.size() - head;
  DecipherTurnedRound(units, head, amounts);
  units.resize(textLength);
  return selOK;
}

void TKolvex::DecipherTurnedRound(std::span<char16_t> units, std::size_t head, const TAmounts& amounts) {
  const std::size_t n = units.size();
  const std::size_t pairs = n / 2;
  // Deciphers the units from begin to end that lie in the body.
  const auto decipher = [&](std::size_t begin, std::size_t end) {
    begin = std::max(begin, head);
    if (begin < end) AddAmounts(units.subspan(begin, end - begin), amounts, begin - head);
  };
  ForEachRange(pairs, kUnitsPerCore / 2, [&](std::size_t begin, std::size_t end) {
    for (std::size_t low = begin; low < end; low += kBlockUnits) {
      const std::size_t high = std::min(end, low + kBlockUnits);
      decipher(low, high);
      decipher(n - high, n - low);
      std::swap_ranges(units.begin() + static_cast<std::ptrdiff_t>(low),
                       units.begin() + static_cast<std::ptrdiff_t>(high),
                       std::reverse_iterator(units.begin() + static_cast<std::ptrdiff_t>(n - low)));
    }
  });
  if (n % 2 == 1) decipher(pairs, pairs + 1);
}

TSyError TKolvex::ReadFile(const std::u16string& AFilename, bool NurHinweis, std::size_t keepBytes,
                           TLoaded& loaded) {
  if (AFilename.empty() || !FileExists(AFilename)) return selOpen;
  TInputFile file;
  if (!file.Open(AFilename)) return selOpen;
  TSyError status = ReadPayload(file, AFilename, keepBytes, loaded);
  // The payload only shrinks from here on, as it turns into the text.
  loaded.Text.Written = loaded.Text.Value.size();
  if (status == selOK) status = TakeApart(NurHinweis, loaded);
  if (status != selOK) return status;
  return file.Close() ? selOK : selOpen;
}

TSyError TKolvex::LoadFromFile(const std::u16string& AFilename, bool NurHinweis) {
  try {
    TLoaded loaded;
    // The hint alone needs the first 1 + 65535 units at most; the rest is still checked.
    const TSyError status = ReadFile(AFilename, NurHinweis, NurHinweis ? 2 + 2 * 0xFFFF : SIZE_MAX, loaded);
    if (status != selOK) return status;
    TakeLoaded(AFilename, NurHinweis, loaded);
    return selOK;
  } catch (...) {
    return selRead;
  }
}

void TKolvex::TakeLoaded(const std::u16string& AFilename, bool NurHinweis, TLoaded& loaded) {
  FFilename = AFilename;
  FHinweis = std::move(loaded.Hinweis);
  FIdNr.Nr = loaded.Nr;
  if (!NurHinweis) {
    SetText(std::move(loaded.Text.Value));
    FTextWritten = loaded.Text.Written;
  }
}

std::optional<TFileIdentity> TKolvex::KeptIdentity() const {
  if (!FReadAhead) return std::nullopt;
  return FReadAhead->Identity;
}

std::optional<TDigest> TKolvex::KeptDigest() const {
  if (!FReadAhead) return std::nullopt;
  return FReadAhead->Digest;
}

TSyError TKolvex::LoadKeptPayload() {
  const std::unique_ptr<TReadAhead> ahead = std::move(FReadAhead);
  if (!ahead) return selOpen;
  try {
    TLoaded loaded;
    loaded.Text.Value = std::move(ahead->Payload);
    loaded.Text.Written = loaded.Text.Value.size();
    loaded.Nr = ahead->Nr;
    const TSyError status = TakeApart(false, loaded);
    if (status != selOK) return status;
    TakeLoaded(ahead->Filename, false, loaded);
    return selOK;
  } catch (...) {
    return selRead;
  }
}

TSyError TKolvex::GetHinweisFromFile(const std::u16string& AFilename, std::u16string& Hinweis) {
  Hinweis.clear();
  try {
    TLoaded loaded;
    const TSyError status = ReadFile(AFilename, true, SIZE_MAX, loaded);
    if (status != selOK) return status;
    Hinweis = std::move(loaded.Hinweis);
    if (loaded.Identity) {
      FReadAhead = std::make_unique<TReadAhead>(
          TReadAhead{AFilename, *loaded.Identity, loaded.Digest, loaded.Nr, std::move(loaded.Text.Value)});
    }
    return selOK;
  } catch (...) {
    return selRead;
  }
}

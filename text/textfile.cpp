#include "text/textfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "conlib/memory.h"
#include "conlib/parallel.h"
#include "conlib/secret.h"
#include "conlib/text.h"
#include "conlib/unicode.h"
#include "text/textfile_parts.h"
#include "winsys/files.h"

namespace {

constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
// Text is encoded and written a piece at a time, so its bytes never stand in memory whole.
constexpr std::size_t kUnitsPerWrite = std::size_t{1} << 18;

// Where text is cut into pieces, its end included: a piece at a time, a surrogate pair never
// split, so that it converts as one character.
std::vector<std::size_t> PieceBounds(std::u16string_view text) {
  std::vector<std::size_t> bounds{0};
  while (bounds.back() < text.size()) {
    std::size_t end = std::min(text.size(), bounds.back() + kUnitsPerWrite);
    if (end < text.size() && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
    bounds.push_back(end);
  }
  return bounds;
}

// The bytes of a plain text file, wiped when they go.
struct TSecretBytes {
  std::string Value;
  ~TSecretBytes() { WipeBytes(Value); }
};

// A piece of a text encoded by one thread, into a buffer used again piece after piece: fresh
// memory for every piece costs more than the encoding.
struct TEncodedPiece {
  TSecretBytes Bytes;
  std::size_t Size = 0;
};

}  // namespace

void WipeBytes(std::string& bytes) {
  bytes.resize(bytes.capacity());
  std::fill(bytes.begin(), bytes.end(), '\0');
  asm volatile("" : : "r"(bytes.data()) : "memory");
}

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

TTextMark FindTextMark(std::string_view bytes) {
  if (bytes.starts_with(kUtf8Mark)) return TTextMark::Utf8;
  if (bytes.starts_with(kUtf16LeMark)) return TTextMark::Utf16Le;
  if (bytes.starts_with(kUtf16BeMark)) return TTextMark::Utf16Be;
  return TTextMark::None;
}

std::size_t TextMarkSize(TTextMark mark) {
  switch (mark) {
    case TTextMark::Utf8:
      return kUtf8Mark.size();
    case TTextMark::Utf16Le:
    case TTextMark::Utf16Be:
      return 2;
    case TTextMark::None:
      break;
  }
  return 0;
}

TTextRead ReadTextFile(const std::u16string& path, std::u16string& text, TDigest* read) {
  TSecretBytes bytes;
  if (!ReadFileBytes(path, bytes.Value, read)) return TTextRead::NotRead;
  std::u16string decoded;
  if (!DecodeTextFile(bytes.Value, decoded)) return TTextRead::Undecodable;
  if (HoldsNul(decoded)) {
    WipeText(decoded);
    return TTextRead::NotText;
  }
  if (!DecodingTakesEveryByte(bytes.Value)) {
    WipeText(decoded);
    return TTextRead::NotKept;
  }
  text = ToTextForm(std::move(decoded));
  return TTextRead::Read;
}

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    text[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  }
  return text;
}

bool ReadFileBytes(const std::u16string& path, std::string& bytes, TDigest* digest) {
  TInputFile file;
  if (!file.Open(path)) return false;
  std::uint64_t size = 0;
  if (file.Size(size) && size < bytes.max_size()) {
    // The size known, the bytes are read straight into their place.
    ReserveLarge(bytes, static_cast<std::size_t>(size));
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t used = 0;
    for (std::size_t read = 0; used < bytes.size(); used += read) {
      if (!file.Read(bytes.data() + used, bytes.size() - used, read)) return false;
      if (read == 0) break;
    }
    bytes.resize(used);
  }
  // Whatever the file holds beyond that size, if it grew meanwhile; the buffer the bytes leave
  // when they need more room, and the one they pass through, are wiped.
  char buffer[65536];
  for (;;) {
    std::size_t read = 0;
    const bool readable = file.Read(buffer, sizeof buffer, read);
    if (readable && bytes.size() + read > bytes.capacity()) {
      std::string larger;
      larger.reserve(std::max(bytes.capacity() * 2, bytes.size() + read));
      larger = bytes;
      WipeBytes(bytes);
      bytes.swap(larger);
    }
    if (readable) bytes.append(buffer, read);
    WipeMemory(buffer, read);
    if (!readable) return false;
    if (read == 0) break;
  }
  if (digest != nullptr) *digest = file.ReadDigest();
  return file.Close();
}

// Bytes marked as UTF-8 that are none are damaged: read as anything else, the text would
// change unseen.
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
  text = DecodeUnmarkedText(rest);
  return true;
}

// Four units at a time: a unit of 0 is the only one whose top bit the subtraction sets that
// was not set before.
bool HoldsNul(std::u16string_view text) {
  constexpr std::uint64_t kOnes = 0x0001000100010001, kTops = 0x8000800080008000;
  std::size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    std::uint64_t units;
    std::memcpy(&units, text.data() + i, sizeof units);
    if (((units - kOnes) & ~units & kTops) != 0) return true;
  }
  return text.substr(i).find(u'\0') != std::u16string_view::npos;
}

bool EveryPieceHolds(std::u16string_view text, const std::function<bool(std::u16string_view)>& holds) {
  const std::vector<std::size_t> bounds = PieceBounds(text);
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    if (!holds(text.substr(bounds[i], bounds[i + 1] - bounds[i]))) return false;
  }
  return true;
}

bool WriteEncodedText(TReplacementFile& file, std::string_view mark, std::u16string_view text,
                      std::size_t (*encode)(std::u16string_view, std::string&)) {
  if (!file.Open()) return false;
  if (!mark.empty() && !file.Write(mark.data(), mark.size())) return false;
  const std::vector<std::size_t> bounds = PieceBounds(text);
  // Writing one piece overlaps encoding the next.
  return ForEachInOrder<TEncodedPiece>(
      bounds.size() - 1,
      [&](std::size_t i, TEncodedPiece& piece) {
        piece.Size = encode(text.substr(bounds[i], bounds[i + 1] - bounds[i]), piece.Bytes.Value);
        return true;
      },
      [&](std::size_t, TEncodedPiece& piece) { return file.Write(piece.Bytes.Value.data(), piece.Size); });
}

bool SaveTextFile(const std::u16string& path, std::u16string_view text, TDigest* written) {
  TReplacementFile file(path, TReplaceMode::PrivateFile);
  if (!WriteTextFile(file, text) || !file.Commit()) return false;
  if (written != nullptr) *written = file.Written();
  return true;
}

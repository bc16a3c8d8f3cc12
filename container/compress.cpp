#include "container/compress.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "conlib/memory.h"
#include "conlib/parallel.h"

// The payload is the text's UTF-16LE bytes, which on the hosts the program is built for are the
// bytes of the text in memory: zlib reads and writes them there, with no copy in between.
static_assert(std::endian::native == std::endian::little);

namespace {

class TInflater {
 public:
  TInflater() {
    if (inflateInit(&FStream) != Z_OK) throw std::runtime_error("inflateInit");
  }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  ~TInflater() { inflateEnd(&FStream); }
  z_stream& Stream() { return FStream; }

 private:
  z_stream FStream{};
};

class TDeflater {
 public:
  // windowBits 15 gives a zlib stream, -15 raw deflate data framed by the caller.
  explicit TDeflater(int windowBits) {
    if (deflateInit2(&FStream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, kMemLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflateInit");
  }
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;
  ~TDeflater() { deflateEnd(&FStream); }
  z_stream& Stream() { return FStream; }

 private:
  static constexpr int kMemLevel = 8;  // zlib's default
  z_stream FStream{};
};

// The text grows by this much at a time while it is inflated, as its size is known only at
// the end of the stream.
constexpr std::size_t kGrowUnits = std::size_t{1} << 19;  // 1 MiB
// The first growth of a text beyond its reserved room.
constexpr std::size_t kFirstGrowUnits = std::size_t{1} << 11;  // 4 KiB
// Text packs to about a fifth of its UTF-16 size; room for this many times the stream is
// taken at once, so that a text seldom has to move while it grows.
constexpr std::size_t kExpectedRatio = 8;

constexpr int kZlibWindowBits = 15;
constexpr int kRawWindowBits = -15;  // raw deflate data, framed by the caller
// Payloads from this many units on are compressed in pieces on every core; below it threads
// would save little, and one call gives the very stream that earlier versions wrote.
constexpr std::size_t kParallelMinimum = std::size_t{2} << 20;  // 4 MiB
// Large enough that the flush at the end of each piece costs far less than 1 % of the stream.
constexpr std::size_t kPieceUnits = std::size_t{1} << 19;  // 1 MiB
// Deflate looks back 32 KiB: a piece primed with that much of the payload before it finds the
// same matches as one pass over the whole payload.
constexpr std::size_t kWindowUnits = 16384;
// The two bytes that deflateInit writes for the default level and window: 32 KiB window,
// deflate, default level, no dictionary.
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x9C};

std::span<const std::uint8_t> BytesOf(std::span<const char16_t> units) {
  return {reinterpret_cast<const std::uint8_t*>(units.data()), units.size() * 2};
}

// Deflates all of input with the given flush and appends the output to output.
void DeflateInto(z_stream& stream, std::span<const std::uint8_t> input, int flush, TBytes& output) {
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  std::size_t used = output.size();
  // Text packs to well under a quarter of its UTF-16 size; the buffer grows when it does not.
  output.resize(used + input.size() / 4 + 4096);
  for (;;) {
    stream.next_out = output.data() + used;
    stream.avail_out = static_cast<uInt>(output.size() - used);
    const int result = deflate(&stream, flush);
    used = output.size() - stream.avail_out;
    if (result == Z_STREAM_END) break;
    if (result != Z_OK) throw std::runtime_error("deflate");
    if (flush != Z_FINISH && stream.avail_in == 0 && stream.avail_out != 0) break;
    if (stream.avail_out == 0) output.resize(output.size() + output.size() / 2);
  }
  output.resize(used);
}

struct TPiece {
  TBytes Deflated;
  uLong Adler = 0;
};

// What one thread needs for its pieces.
struct TPieceWorker {
  TDeflater Deflater{kRawWindowBits};
  std::vector<char16_t> Units;
};

// Deflates one piece of the payload as raw data that goes on where the piece before it ends:
// primed with that piece's last window, ended on a byte boundary, and only the last one final.
void CompressPiece(TPieceWorker& worker, std::size_t units, const TPayloadSource& source, std::size_t index,
                   TPiece& piece) {
  z_stream& stream = worker.Deflater.Stream();
  if (deflateReset(&stream) != Z_OK) throw std::runtime_error("deflateReset");
  const std::size_t start = index * kPieceUnits;
  const std::size_t size = std::min(kPieceUnits, units - start);
  const std::size_t primed = std::min(start, kWindowUnits);
  worker.Units.resize(primed + size);
  source(start - primed, worker.Units);
  const std::span<const std::uint8_t> window = BytesOf(std::span(worker.Units).first(primed));
  const std::span<const std::uint8_t> input = BytesOf(std::span(worker.Units).subspan(primed));
  if (primed > 0 && deflateSetDictionary(&stream, window.data(), static_cast<uInt>(window.size())) != Z_OK)
    throw std::runtime_error("deflateSetDictionary");
  const bool last = start + size == units;
  DeflateInto(stream, input, last ? Z_FINISH : Z_SYNC_FLUSH, piece.Deflated);
  piece.Adler = adler32(adler32(0, nullptr, 0), input.data(), static_cast<uInt>(input.size()));
}

// One zlib stream of pieces deflated apart: the header, the pieces in order, the Adler-32 of
// the whole payload. The pieces' memory goes as soon as they are copied.
TBytes JoinPieces(std::vector<TPiece>& pieces, std::size_t units) {
  std::size_t total = sizeof kZlibHeader + 4;
  for (const TPiece& piece : pieces) total += piece.Deflated.size();
  TBytes output(std::begin(kZlibHeader), std::end(kZlibHeader));
  ReserveLarge(output, total);
  uLong adler = adler32(0, nullptr, 0);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    output.insert(output.end(), pieces[i].Deflated.begin(), pieces[i].Deflated.end());
    TBytes().swap(pieces[i].Deflated);
    const std::size_t size = std::min(kPieceUnits, units - i * kPieceUnits) * 2;
    adler = adler32_combine(adler, pieces[i].Adler, static_cast<z_off_t>(size));
  }
  for (int shift = 24; shift >= 0; shift -= 8) output.push_back(static_cast<std::uint8_t>(adler >> shift));
  return output;
}

TBytes CompressInPieces(std::size_t units, const TPayloadSource& source) {
  std::vector<TPiece> pieces((units + kPieceUnits - 1) / kPieceUnits);
  std::atomic<std::size_t> next{0};
  RunOnThreads(ThreadCount(pieces.size()), [&] {
    TPieceWorker worker;
    for (std::size_t i = next++; i < pieces.size(); i = next++)
      CompressPiece(worker, units, source, i, pieces[i]);
  });
  return JoinPieces(pieces, units);
}

TBytes CompressInOneCall(std::size_t units, const TPayloadSource& source) {
  std::vector<char16_t> payload(units);
  source(0, payload);
  TDeflater deflater(kZlibWindowBits);
  TBytes output;
  DeflateInto(deflater.Stream(), BytesOf(payload), Z_FINISH, output);
  return output;
}

// Reserves room for units, unless the guess is too large for memory: the text then grows as it
// comes, and fails only when it is too large itself.
void ReserveForInflate(std::u16string& text, std::size_t units) {
  try {
    ReserveLarge(text, units);
  } catch (const std::bad_alloc&) {
  }
}

// The bytes of text from byte total on, the text grown first when they are all used: into the
// room reserved for it, then to twice its size, by kGrowUnits at most (a small payload does
// not fill a MiB); never more than keepUnits.
std::span<std::uint8_t> RoomInText(std::u16string& text, std::size_t total, std::size_t keepUnits) {
  if (total / 2 == text.size()) {
    const std::size_t grown = text.size() + std::min(kGrowUnits, std::max(text.size(), kFirstGrowUnits));
    text.resize(std::min(
        {text.capacity() > text.size() ? text.capacity() : grown, text.size() + kGrowUnits, keepUnits}));
  }
  return std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size() * 2).subspan(total);
}

std::span<std::uint8_t> SpillRoom(std::unique_ptr<std::uint8_t[]>& spill) {
  constexpr std::size_t kSpillBytes = kGrowUnits * 2;
  if (!spill) spill = std::make_unique_for_overwrite<std::uint8_t[]>(kSpillBytes);
  return {spill.get(), kSpillBytes};
}

}  // namespace

TBytes CompressPayload(std::size_t units, const TPayloadSource& source) {
  if (units > kMaxPayloadBytes / 2) throw std::length_error("payload too long to compress");
  return units < kParallelMinimum ? CompressInOneCall(units, source) : CompressInPieces(units, source);
}

TBytes CompressText(std::u16string_view text) {
  return CompressPayload(text.size(), [text](std::size_t offset, std::span<char16_t> out) {
    std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
  });
}

std::u16string DecompressText(std::span<const std::uint8_t> bytes, std::size_t maxBytes,
                              std::size_t keepBytes) {
  if (bytes.size() > UINT_MAX) throw std::length_error("stream too long to decompress");
  TInflater inflater;
  z_stream& stream = inflater.Stream();
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  const std::size_t keepUnits = keepBytes / 2;
  std::u16string text;
  ReserveForInflate(text, static_cast<std::size_t>(std::min<std::uint64_t>(
                              {keepUnits, maxBytes / 2, std::uint64_t{bytes.size()} * kExpectedRatio / 2})));
  const char16_t* const reserved = text.data();
  std::optional<TPrefaulter> prefaulter(std::in_place, text.data(), text.capacity() * 2);
  // Output past the units to keep goes to this one block, written over again and again.
  std::unique_ptr<std::uint8_t[]> spill;
  std::size_t total = 0;
  for (;;) {
    const std::span<std::uint8_t> room =
        total < keepUnits * 2 ? RoomInText(text, total, keepUnits) : SpillRoom(spill);
    stream.next_out = room.data();
    stream.avail_out = static_cast<uInt>(room.size());
    const int result = inflate(&stream, Z_NO_FLUSH);
    total += room.size() - stream.avail_out;
    // A text that outgrew its room has moved, and its new room is filled without help.
    if (prefaulter && text.data() != reserved) prefaulter.reset();
    if (prefaulter) prefaulter->FilledUpTo(total);
    if (total > maxBytes) throw std::length_error("payload too large");
    if (result == Z_STREAM_END) break;
    // Output space left over with no input to go on means the stream was cut short.
    if (result != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) {
      throw std::runtime_error("inflate");
    }
  }
  if (total == 1) throw std::runtime_error("payload of one byte");
  text.resize(std::min(total / 2, keepUnits));
  return text;
}

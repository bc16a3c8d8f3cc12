#include "container/compress.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "conlib/memory.h"
#include "conlib/parallel.h"
#include "container/inflate.h"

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

constexpr int kRawWindowBits = -15;  // raw deflate data, framed by the caller
// The payload is deflated in pieces of at most this size on every core, and inflated so where
// the stream was written so. Large enough that the pieces, each started afresh without the
// window of the one before it, cost at most about a third of a percent of the stream: a
// ciphered text loses about 3 KB at every start.
constexpr std::size_t kPieceUnits = std::size_t{3} << 20;  // 6 MiB
constexpr std::size_t kPieceBytes = kPieceUnits * 2;
// Each thread asks for the units of its piece this many at a time, which deflate reads as if
// they came at once.
constexpr std::size_t kFillUnits = std::size_t{1} << 18;  // 512 KiB
// The two bytes that deflateInit writes for the default level and window: 32 KiB window,
// deflate, default level, no dictionary.
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x9C};
constexpr std::size_t kAdlerBytes = 4;
// The empty stored block that a flush writes: where one piece of the stream ends.
constexpr std::uint8_t kFlushMark[4] = {0x00, 0x00, 0xFF, 0xFF};
// Deflate makes at most this many bytes of one byte of its data (a match of 258 in two bits).
constexpr std::size_t kMostPerByte = 1032;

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

// What one thread needs for its pieces; the last one it deflated, until it is handed on.
struct TPieceWorker {
  TDeflater Deflater{kRawWindowBits};
  std::vector<char16_t> Units;
  TPiece Piece;
};

// Deflates one piece of the payload as raw data that goes on where the piece before it ends:
// started afresh, so that it can be inflated without the pieces before it, ended on a byte
// boundary by a full flush, and only the last one final.
void CompressPiece(TPieceWorker& worker, std::size_t units, std::size_t pieceUnits,
                   const TPayloadSource& source, std::size_t index) {
  z_stream& stream = worker.Deflater.Stream();
  if (deflateReset(&stream) != Z_OK) throw std::runtime_error("deflateReset");
  TPiece& piece = worker.Piece;
  piece.Deflated.clear();
  const std::size_t start = index * pieceUnits;
  const std::size_t end = std::min(start + pieceUnits, units);
  piece.Adler = adler32(0, nullptr, 0);
  std::size_t done = start;
  do {
    worker.Units.resize(std::min(kFillUnits, end - done));
    source(done, worker.Units);
    done += worker.Units.size();
    const std::span<const std::uint8_t> input = BytesOf(worker.Units);
    const int flush = done < end ? Z_NO_FLUSH : end == units ? Z_FINISH : Z_FULL_FLUSH;
    DeflateInto(stream, input, flush, piece.Deflated);
    piece.Adler = adler32_combine(piece.Adler, Adler32Of(input), static_cast<z_off_t>(input.size()));
  } while (done < end);
}

// The units of every piece but the last: pieces as large as kPieceUnits allows, of one size,
// and an even number of them where there are more than one, so that two cores finish
// together instead of one deflating the last piece alone.
std::size_t PieceUnitsFor(std::size_t units) {
  std::size_t count = std::max<std::size_t>(1, (units + kPieceUnits - 1) / kPieceUnits);
  if (count > 1) count += count % 2;
  return std::max<std::size_t>(1, (units + count - 1) / count);
}

// One zlib stream of pieces deflated apart: the header, the pieces in order, the Adler-32 of
// the whole payload.
bool CompressInPieces(std::size_t units, const TPayloadSource& source, const TStreamSink& sink) {
  const std::size_t pieceUnits = PieceUnitsFor(units);
  const std::size_t count = std::max<std::size_t>(1, (units + pieceUnits - 1) / pieceUnits);
  if (!sink(kZlibHeader)) return false;
  uLong adler = adler32(0, nullptr, 0);
  const bool deflated = ForEachInOrder<TPieceWorker>(
      count,
      [&](std::size_t i, TPieceWorker& worker) {
        CompressPiece(worker, units, pieceUnits, source, i);
        return true;
      },
      [&](std::size_t i, TPieceWorker& worker) {
        const std::size_t size = std::min(pieceUnits, units - i * pieceUnits) * 2;
        adler = adler32_combine(adler, worker.Piece.Adler, static_cast<z_off_t>(size));
        return sink(worker.Piece.Deflated);
      });
  if (!deflated) return false;
  std::uint8_t trailer[kAdlerBytes];
  for (std::size_t i = 0; i < kAdlerBytes; ++i) trailer[i] = static_cast<std::uint8_t>(adler >> (24 - 8 * i));
  return sink(trailer);
}

// Reserves room for units, unless the guess is too large for memory: the text then grows as it
// comes, and fails only when it is too large itself. Only a guess, the room is left to be made
// present as it fills.
void ReserveForInflate(std::u16string& text, std::size_t units) {
  try {
    text.reserve(units);
    AdviseLargeBuffer(text.data(), text.capacity() * sizeof(char16_t));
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

// A zlib header without a preset dictionary.
bool IsPlainZlibHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < sizeof kZlibHeader) return false;
  const unsigned header = bytes[0] << 8 | bytes[1];
  constexpr unsigned kDeflate = 8, kLargestWindow = 7, kPresetDictionary = 0x20;
  return (bytes[0] & 0x0F) == kDeflate && bytes[0] >> 4 <= kLargestWindow &&
         (bytes[1] & kPresetDictionary) == 0 && header % 31 == 0;
}

// Where pieces of the deflate data begin: after the header and after every flush mark. A mark
// may also stand by chance inside a piece; the pieces then do not inflate as pieces must.
std::vector<std::size_t> PieceStarts(std::span<const std::uint8_t> bytes) {
  std::vector<std::size_t> starts{sizeof kZlibHeader};
  // The library's find looks for the first byte with memchr: many times as fast as a searcher
  // that steps through compressed bytes a few at a time.
  const auto* const data = reinterpret_cast<const char*>(bytes.data());
  const std::string_view all(data, bytes.size());
  const std::string_view mark(reinterpret_cast<const char*>(kFlushMark), sizeof kFlushMark);
  for (std::size_t at = sizeof kZlibHeader;;) {
    at = all.find(mark, at);
    if (at == std::string_view::npos) return starts;
    at += mark.size();
    starts.push_back(at);
  }
}

struct TInflatedPiece {
  std::uint32_t Adler = 0;
  std::size_t Made = 0;
  std::size_t Used = 0;  // of the last piece: its deflate data up to the end of the final block
};

// The pieces of one stream and the room their payload goes to, piece i at i * PieceBytes.
struct TPieceJob {
  std::span<const std::uint8_t> Bytes;
  std::vector<std::size_t> Starts;
  std::size_t PieceBytes = 0;  // what every piece but the last makes; the first piece tells
  std::span<std::uint8_t> Room;
  std::vector<TInflatedPiece> Pieces;
};

// Inflates piece i into its place, at most PieceBytes of it; false when it is not whole
// deflate data.
bool InflatePiece(TPieceInflater& inflater, TPieceJob& job, std::size_t i) {
  const bool last = i + 1 == job.Starts.size();
  const std::size_t end = last ? job.Bytes.size() : job.Starts[i + 1];
  const std::span<const std::uint8_t> deflated = job.Bytes.subspan(job.Starts[i], end - job.Starts[i]);
  const std::size_t offset = i * job.PieceBytes;
  const std::span<std::uint8_t> out =
      job.Room.subspan(offset, std::min(job.PieceBytes, job.Room.size() - offset));
  TInflatedPiece& piece = job.Pieces[i];
  if (!inflater.Inflate(deflated, last, out, piece.Made, piece.Used)) return false;
  piece.Adler = Adler32Of(out.first(piece.Made));
  return true;
}

// Every piece but the last makes a whole piece of the payload.
bool MadeWholePiece(const TPieceJob& job, std::size_t i) {
  return i + 1 == job.Starts.size() || job.Pieces[i].Made == job.PieceBytes;
}

// Whether the pieces joined give the payload whose Adler-32 follows the final block; the
// number of its bytes in total.
bool JoinedPiecesHold(const TPieceJob& job, std::size_t& total) {
  uLong adler = adler32(0, nullptr, 0);
  total = 0;
  for (const TInflatedPiece& piece : job.Pieces) {
    adler = adler32_combine(adler, piece.Adler, static_cast<z_off_t>(piece.Made));
    total += piece.Made;
  }
  const std::size_t trailer = job.Starts.back() + job.Pieces.back().Used;
  if (job.Bytes.size() - trailer < kAdlerBytes) return false;
  uLong stored = 0;
  for (std::size_t i = 0; i < kAdlerBytes; ++i) stored = stored << 8 | job.Bytes[trailer + i];
  return stored == adler;
}

// Inflates the first piece into the start of text, whose room is taken for the most the
// stream can make but made present only as far as the piece writes it: a stream that only
// begins like one written in pieces fails there, before the room is filled. The size the
// first piece makes is the size of every piece but the last.
bool InflateFirstPiece(TPieceJob& job, std::size_t maxBytes, std::u16string& text) {
  const std::uint64_t most =
      std::min<std::uint64_t>(std::uint64_t{job.Starts.size()} * kPieceBytes, maxBytes);
  text.reserve(static_cast<std::size_t>((most + 1) / 2));
  AdviseLargeBuffer(text.data(), text.capacity() * sizeof(char16_t));
  const std::size_t firstBytes = std::min(kPieceBytes, static_cast<std::size_t>(most));
  text.resize((firstBytes + 1) / 2);
  job.Room = std::span(reinterpret_cast<std::uint8_t*>(text.data()), firstBytes);
  job.PieceBytes = firstBytes;
  TPieceInflater inflater;
  if (!InflatePiece(inflater, job, 0)) return false;
  job.PieceBytes = job.Pieces[0].Made;
  return job.PieceBytes > 0;
}

// Inflates a stream written in pieces that start afresh after a flush, every piece on the next
// free core, straight into its place in text. False, text then to be dropped, for a stream
// written otherwise: one inflate from start to end reads that.
bool InflateInPieces(std::span<const std::uint8_t> bytes, std::size_t maxBytes, std::u16string& text) {
  if (!IsPlainZlibHeader(bytes)) return false;
  TPieceJob job{bytes, PieceStarts(bytes), 0, {}, {}};
  const std::size_t count = job.Starts.size();
  // One piece gains nothing here, where the room is made for a whole piece at once; the serial
  // inflate grows its room as the payload comes, which is what a small payload wants.
  if (count < 2) return false;
  job.Pieces.resize(count);
  try {
    if (!InflateFirstPiece(job, maxBytes, text)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  const std::size_t pieceBytes = job.PieceBytes;
  if (std::uint64_t{count - 1} * pieceBytes >= maxBytes) return false;
  // A piece too short to make a whole piece of the payload cannot be one: the room for all of
  // them is never more than the stream could make.
  for (std::size_t i = 1; i + 1 < count; ++i) {
    if ((job.Starts[i + 1] - job.Starts[i]) * kMostPerByte < pieceBytes) return false;
  }
  const std::size_t roomBytes = std::min(count * pieceBytes, maxBytes);
  PrepareLargeBuffer(reinterpret_cast<std::uint8_t*>(text.data()) + pieceBytes, roomBytes - pieceBytes);
  text.resize((roomBytes + 1) / 2);
  job.Room = std::span(reinterpret_cast<std::uint8_t*>(text.data()), roomBytes);
  std::atomic<bool> failed{false};
  ForEachIndexWith<TPieceInflater>(count - 1, [&](std::size_t i, TPieceInflater& inflater) {
    if (!failed && !(InflatePiece(inflater, job, i + 1) && MadeWholePiece(job, i + 1))) failed = true;
  });
  std::size_t total = 0;
  if (failed || !JoinedPiecesHold(job, total)) return false;
  if (total == 1) throw std::runtime_error("payload of one byte");
  text.resize(total / 2);
  return true;
}

// One inflate from the start of the stream to its end, for streams not written in pieces.
std::u16string InflateSerially(std::span<const std::uint8_t> bytes, std::size_t maxBytes,
                               std::size_t keepBytes) {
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

}  // namespace

bool CompressPayload(std::size_t units, const TPayloadSource& source, const TStreamSink& sink) {
  if (units > kMaxPayloadBytes / 2) throw std::length_error("payload too long to compress");
  return CompressInPieces(units, source, sink);
}

TBytes CompressText(std::u16string_view text) {
  TBytes stream;
  const bool compressed = CompressPayload(
      text.size(),
      [text](std::size_t offset, std::span<char16_t> out) {
        std::copy_n(text.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
      },
      [&stream](std::span<const std::uint8_t> bytes) {
        const std::size_t used = stream.size();
        stream.resize(used + bytes.size());
        std::copy(bytes.begin(), bytes.end(), stream.begin() + static_cast<std::ptrdiff_t>(used));
        return true;
      });
  if (!compressed) throw std::runtime_error("deflate");
  return stream;
}

std::u16string DecompressText(std::span<const std::uint8_t> bytes, std::size_t maxBytes,
                              std::size_t keepBytes) {
  if (bytes.size() > UINT_MAX) throw std::length_error("stream too long to decompress");
  std::u16string text;
  if (InflateInPieces(bytes, maxBytes, text)) {
    text.resize(std::min(text.size(), keepBytes / 2));
    return text;
  }
  std::u16string().swap(text);
  return InflateSerially(bytes, maxBytes, keepBytes);
}

#include "container/compress.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

#include "container/inflate.h"
#include "tests/support/prose.h"

namespace {

TBytes Zlib(const std::string& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  TBytes out(size);
  compress(out.data(), &size, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

std::u16string LongText() {
  std::u16string text;
  for (int i = 0; i < 70000; ++i) text += static_cast<char16_t>(i * 7919);
  return text;
}

TEST(Compress, RoundTripKeepsEveryUnit) {
  const std::u16string texts[] = {u"", u"a", {0, u'x', 0xD800, 0xDC00, 0xDFFF, 0xFFFF}, LongText()};
  for (const std::u16string& text : texts) {
    EXPECT_EQ(DecompressText(CompressText(text)), text) << text.size();
  }
}

TEST(Compress, WritesZlibStreamAtDefaultLevelInLittleEndian) {
  const TBytes stream = CompressText(u"\u0141");
  ASSERT_GE(stream.size(), 2u);
  EXPECT_EQ(stream[0], 0x78);
  EXPECT_EQ(stream[1], 0x9C);
  EXPECT_EQ(stream, Zlib("\x41\x01"));
}

TEST(Compress, GivesTheStreamOfOneCallForLongTexts) {
  std::u16string text;
  for (unsigned i = 0; i < 400000; ++i) text += static_cast<char16_t>(i % 7 == 0 ? i * 7919 : u'a' + i % 26);
  const std::string raw(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  EXPECT_EQ(CompressText(text), Zlib(raw));
}

std::string RawBytes(std::u16string_view text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// The most units of a piece, and the pieces of 2 MiB that the last version wrote.
constexpr std::size_t kPieceUnits = std::size_t{3} << 20;
constexpr std::size_t kEarlierPieceUnits = std::size_t{1} << 20;

// What each piece of a stream written in pieces makes, the pieces found by their flush marks.
std::vector<std::size_t> PieceSizes(const TBytes& stream, std::size_t mostPerPiece) {
  constexpr std::uint8_t kMark[] = {0x00, 0x00, 0xFF, 0xFF};
  const auto end = stream.end() - 4;  // the Adler-32
  std::vector<std::size_t> sizes;
  std::vector<std::uint8_t> out(mostPerPiece);
  TPieceInflater inflater;
  for (auto start = stream.begin() + 2; start < end;) {
    const auto mark = std::search(start, end, std::begin(kMark), std::end(kMark));
    const auto next = mark == end ? end : mark + 4;
    std::size_t made = 0, used = 0;
    if (!inflater.Inflate(std::span(start, next), next == end, out, made, used)) return {};
    sizes.push_back(made);
    start = next;
  }
  return sizes;
}

// count pieces of one size, in bytes, the last one holding what is left.
std::vector<std::size_t> EqualPieces(std::size_t units, std::size_t count) {
  const std::size_t each = (units + count - 1) / count;
  std::vector<std::size_t> sizes(count, 2 * each);
  sizes.back() = 2 * (units - (count - 1) * each);
  return sizes;
}

// Large payloads are deflated in pieces on several threads: of one size, and an even number of
// them, so that two cores finish together. Plain zlib must read the result as one stream, and
// it must be hardly larger than one pass gives. Sizes: exactly one piece's worth, one unit
// more, and one unit more than two pieces' worth, which goes in four with a short last one.
TEST(Compress, WritesLargePayloadsAsOneStandardStreamOfEqualPieces) {
  const struct {
    std::size_t units;
    std::vector<std::size_t> pieces;
  } cases[] = {{kPieceUnits, EqualPieces(kPieceUnits, 1)},
               {kPieceUnits + 1, EqualPieces(kPieceUnits + 1, 2)},
               {2 * kPieceUnits + 1, EqualPieces(2 * kPieceUnits + 1, 4)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.units);
    const std::u16string text = Prose(c.units);
    const TBytes stream = CompressText(text);
    const std::string raw = RawBytes(text);
    std::string inflated(raw.size(), '\0');
    uLongf size = static_cast<uLongf>(inflated.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size, stream.data(),
                         static_cast<uLong>(stream.size())),
              Z_OK);
    EXPECT_EQ(size, raw.size());
    EXPECT_TRUE(inflated == raw);
    EXPECT_EQ(stream[0], 0x78);
    EXPECT_EQ(stream[1], 0x9C);
    EXPECT_LE(static_cast<double>(stream.size()), 1.005 * static_cast<double>(Zlib(raw).size()));
    EXPECT_EQ(PieceSizes(stream, 2 * kPieceUnits), c.pieces);
    EXPECT_TRUE(DecompressText(stream) == text);
  }
}

// Raw deflate data of raw in pieces of pieceBytes (the first of firstBytes where given), each
// primed with the 32 KiB before it when primed (so that it refers to the piece before it) and
// ended by the given flush, framed as one zlib stream: streams that other writers make.
TBytes ZlibInPieces(const std::string& raw, std::size_t pieceBytes, bool primed, int flush,
                    std::size_t firstBytes = 0) {
  TBytes out = {0x78, 0x9C};
  for (std::size_t start = 0; start < raw.size();
       start += start == 0 && firstBytes > 0 ? firstBytes : pieceBytes) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    const std::size_t window = primed ? std::min<std::size_t>(start, 32768) : 0;
    if (window > 0)
      deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(raw.data() + start - window), window);
    const std::size_t size =
        std::min(start == 0 && firstBytes > 0 ? firstBytes : pieceBytes, raw.size() - start);
    TBytes piece(compressBound(static_cast<uLong>(size)) + 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data() + start));
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = piece.data();
    stream.avail_out = static_cast<uInt>(piece.size());
    deflate(&stream, start + size == raw.size() ? Z_FINISH : flush);
    out.insert(out.end(), piece.begin(), piece.end() - stream.avail_out);
    deflateEnd(&stream);
  }
  const uLong adler = adler32(1, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(adler >> shift));
  return out;
}

// Streams written otherwise than this program writes them now are read all the same: one stream
// without flushes, pieces that need the piece before them, pieces of other sizes (the last
// version's among them), pieces of sizes that differ (a first piece smaller or larger than the
// rest), a flush mark that stands inside deflate data by chance.
TEST(Decompress, ReadsStreamsNotWrittenInPiecesOfItsOwn) {
  const std::u16string text = Prose(2 * kEarlierPieceUnits + 4321);
  const std::string raw = RawBytes(text);
  const std::size_t earlierBytes = 2 * kEarlierPieceUnits;
  const TBytes streams[] = {Zlib(raw),
                            ZlibInPieces(raw, earlierBytes, true, Z_SYNC_FLUSH),
                            ZlibInPieces(raw, 100000, false, Z_FULL_FLUSH),
                            ZlibInPieces(raw, earlierBytes, false, Z_FULL_FLUSH),
                            ZlibInPieces(raw, earlierBytes, false, Z_FULL_FLUSH, 100000),
                            ZlibInPieces(raw, 100000, false, Z_FULL_FLUSH, earlierBytes)};
  for (const TBytes& stream : streams) {
    EXPECT_TRUE(DecompressText(stream) == text) << stream.size();
  }
  // Stored blocks keep their bytes as they are: a mark in the data stands in the stream.
  TBytes stored = {0x78, 0x01};
  const std::string data = std::string(
      "ab\0\0\xFF\xFF"
      "cd",
      8);
  stored.insert(stored.end(), {0x01, 0x08, 0x00, 0xF7, 0xFF});
  stored.insert(stored.end(), data.begin(), data.end());
  const uLong adler = adler32(1, reinterpret_cast<const Bytef*>(data.data()), 8);
  for (int shift = 24; shift >= 0; shift -= 8) stored.push_back(static_cast<std::uint8_t>(adler >> shift));
  EXPECT_EQ(DecompressText(stored), (std::u16string{0x6261, 0, 0xFFFF, 0x6463}));
}

// Pieces that each inflate well but do not join to the payload the trailer names, and a payload
// larger than allowed, are refused as a stream of one piece is.
TEST(Decompress, ChecksStreamsOfPiecesAsAWhole) {
  const std::u16string text = Prose(kPieceUnits + kPieceUnits / 2 - 7);
  const TBytes stream = CompressText(text);
  TBytes badAdler(stream.begin(), stream.end() - 1);
  badAdler.push_back(static_cast<std::uint8_t>(stream.back() ^ 1));
  EXPECT_ANY_THROW(DecompressText(badAdler));
  TBytes cut(stream.begin(), stream.end() - 4);
  EXPECT_ANY_THROW(DecompressText(cut));
  // A byte changed in the first piece, which goes alone, and in a later one.
  for (const std::size_t at : {std::size_t{100}, stream.size() / 2}) {
    TBytes damaged = stream;
    damaged[at] ^= 0x55;
    EXPECT_ANY_THROW(DecompressText(damaged)) << at;
  }
  EXPECT_EQ(DecompressText(stream, text.size() * 2).size(), text.size());
  EXPECT_ANY_THROW(DecompressText(stream, text.size() * 2 - 1));
  EXPECT_ANY_THROW(DecompressText(stream, text.size()));
  const std::u16string kept = DecompressText(stream, kMaxPayloadBytes, 7);
  EXPECT_EQ(kept, text.substr(0, 3));
}

TEST(Decompress, ReadsLittleEndianAndDropsOddLastByte) {
  EXPECT_EQ(DecompressText(Zlib(std::string("A\0B", 3))), u"A");
  EXPECT_EQ(DecompressText(Zlib("")), u"");
  TBytes trailing = Zlib(std::string("A\0", 2));
  trailing.insert(trailing.end(), {1, 2, 3});
  EXPECT_EQ(DecompressText(trailing), u"A");
}

TEST(Decompress, RejectsBrokenStreams) {
  const TBytes good = Zlib(std::string(1000, 'z'));
  TBytes cut(good.begin(), good.end() - 6);
  TBytes badAdler = good;
  badAdler.back() ^= 1;
  TBytes corrupt = good;
  corrupt[3] ^= 0xFF;
  // A header that asks for a preset dictionary (FDICT set, check bits valid).
  const TBytes needsDictionary = {0x78, 0xBB, 0, 0, 0, 1, 3, 0};
  const TBytes cases[] = {{}, {0x78}, cut, badAdler, corrupt, needsDictionary, Zlib("A"), {1, 2, 3, 4}};
  for (const TBytes& bytes : cases) {
    EXPECT_ANY_THROW(DecompressText(bytes)) << bytes.size();
  }
}

TEST(Decompress, KeepsTheFirstBytesButChecksTheWholeStream) {
  std::string raw;
  for (int i = 0; i < 3000000; ++i) raw += static_cast<char>(i * 31 % 251);
  const TBytes stream = Zlib(raw);
  for (const std::size_t keep :
       {std::size_t{0}, std::size_t{131074}, std::size_t{1} << 20, std::size_t{2500001}}) {
    const std::u16string text = DecompressText(stream, kMaxPayloadBytes, keep);
    ASSERT_EQ(text.size(), keep / 2);
    EXPECT_EQ(std::memcmp(text.data(), raw.data(), text.size() * 2), 0) << keep;
  }
  const TBytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size()) - 1);
  EXPECT_ANY_THROW(DecompressText(cut, kMaxPayloadBytes, 2));
  EXPECT_ANY_THROW(DecompressText(stream, raw.size() - 1, 2));
}

// The room for the text is guessed from the stream's size; a text that packs far better than
// guessed outgrows it and moves, large or small.
TEST(Decompress, TextsThatPackBetterThanGuessedComeBackWhole) {
  for (const std::size_t varied : {std::size_t{1000}, std::size_t{700000}}) {
    std::string raw;
    for (std::size_t i = 0; i < varied; ++i) raw += static_cast<char>((i * 2654435761u) >> 13);
    raw += std::string(std::size_t{16} << 20, 'a');
    const std::u16string text = DecompressText(Zlib(raw));
    ASSERT_EQ(text.size(), raw.size() / 2);
    EXPECT_EQ(std::memcmp(text.data(), raw.data(), raw.size()), 0) << varied;
  }
}

// One piece of raw deflate data as a flush ends it, and as the final block ends it.
TBytes RawPiece(const std::string& raw, int flush, const std::string& dictionary = {}) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  if (!dictionary.empty())
    deflateSetDictionary(&stream, reinterpret_cast<const Bytef*>(dictionary.data()),
                         static_cast<uInt>(dictionary.size()));
  TBytes out(compressBound(static_cast<uLong>(raw.size())) + 16);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, flush);
  out.resize(out.size() - stream.avail_out);
  deflateEnd(&stream);
  return out;
}

TEST(PieceInflater, InflatesOnlyPiecesThatEndAsTheyMust) {
  const std::string raw = "Grüße aus Köln, Grüße aus Köln, Grüße aus Köln";
  const TBytes flushed = RawPiece(raw, Z_FULL_FLUSH);
  const TBytes finished = RawPiece(raw, Z_FINISH);
  TBytes trailing = finished;
  trailing.insert(trailing.end(), {1, 2, 3, 4});
  const TBytes cut(flushed.begin(), flushed.end() - 4);
  const TBytes refersBack = RawPiece(raw, Z_FULL_FLUSH, raw);
  struct TCase {
    const char* name;
    const TBytes& deflated;
    bool last;
    std::size_t room;
    bool inflates;
    std::size_t used;
  };
  const TCase cases[] = {
      {"flushed piece", flushed, false, raw.size(), true, 0},
      {"flushed piece with room to spare", flushed, false, raw.size() + 10, true, 0},
      {"flushed piece as the last", flushed, true, raw.size(), false, 0},
      {"final piece", finished, true, raw.size(), true, finished.size()},
      {"final piece and what follows", trailing, true, raw.size(), true, finished.size()},
      {"final piece not at the end", finished, false, raw.size(), false, 0},
      {"final piece with the data following it", trailing, false, raw.size(), false, 0},
      {"too little room", flushed, false, raw.size() - 1, false, 0},
      {"without its flush mark", cut, false, raw.size(), false, 0},
      {"refers to data before it", refersBack, false, raw.size(), false, 0},
  };
  TPieceInflater inflater;
  for (const TCase& c : cases) {
    std::string out(c.room, '\0');
    std::size_t made = 0, used = 0;
    const bool inflated = inflater.Inflate(
        c.deflated, c.last, std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()), made, used);
    ASSERT_EQ(inflated, c.inflates) << c.name;
    if (!inflated) continue;
    EXPECT_EQ(out.substr(0, made), raw) << c.name;
    if (c.last) {
      EXPECT_EQ(used, c.used) << c.name;
    }
  }
  const std::string adlerOf = "Wikipedia";
  EXPECT_EQ(Adler32Of(std::span(reinterpret_cast<const std::uint8_t*>(adlerOf.data()), adlerOf.size())),
            0x11E60398u);
}

TEST(Decompress, RejectsOutputBeyondLimit) {
  const TBytes stream = Zlib(std::string(300000, '\0'));
  EXPECT_EQ(DecompressText(stream, 300000).size(), 150000u);
  EXPECT_ANY_THROW(DecompressText(stream, 299999));
}

}  // namespace

#include "container/compress.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <iterator>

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
  for (int i = 0; i < 400000; ++i) text += static_cast<char16_t>(i % 7 == 0 ? i * 7919 : u'a' + i % 26);
  const std::string raw(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  EXPECT_EQ(CompressText(text), Zlib(raw));
}

// Words in a fixed pseudo-random order: compresses as ordinary text does.
std::u16string Prose(std::size_t units) {
  const std::u16string words[] = {u"Grüße ", u"aus ",    u"Köln ",      u"über ",
                                  u"die ",   u"Brücke ", u"Straße\r\n", u"und "};
  std::u16string text;
  std::uint32_t seed = 1009;
  while (text.size() < units) {
    seed = seed * 1103515245 + 12345;
    text += words[(seed >> 16) % std::size(words)];
  }
  text.resize(units);
  return text;
}

std::string RawBytes(std::u16string_view text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// Large payloads are deflated in pieces on several threads; plain zlib must read the result as
// one stream, and it must be hardly larger than one pass gives. Sizes: exactly four pieces, one
// more byte pair, and several pieces with a short last one.
TEST(Compress, WritesLargePayloadsAsOneStandardStream) {
  for (const std::size_t units : {std::size_t{2} << 20, (std::size_t{2} << 20) + 1, std::size_t{3400000}}) {
    SCOPED_TRACE(units);
    const std::u16string text = Prose(units);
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
    EXPECT_LE(static_cast<double>(stream.size()), 1.01 * static_cast<double>(Zlib(raw).size()));
    EXPECT_TRUE(DecompressText(stream) == text);
  }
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

TEST(Decompress, RejectsOutputBeyondLimit) {
  const TBytes stream = Zlib(std::string(300000, '\0'));
  EXPECT_EQ(DecompressText(stream, 300000).size(), 150000u);
  EXPECT_ANY_THROW(DecompressText(stream, 299999));
}

}  // namespace

#include "container/compress.h"

#include <gtest/gtest.h>
#include <zlib.h>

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

TEST(Decompress, RejectsOutputBeyondLimit) {
  const TBytes stream = Zlib(std::string(300000, '\0'));
  EXPECT_EQ(DecompressText(stream, 300000).size(), 150000u);
  EXPECT_ANY_THROW(DecompressText(stream, 299999));
}

}  // namespace

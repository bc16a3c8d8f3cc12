#include "conlib/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Kilobyte() {
  std::string bytes;
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes + "xyz";
}

}  // namespace

// The values of the reference implementation of XXH64 with seed 0, on both sides of each
// length at which the hash takes another path (4, 8 and 32 bytes).
TEST(Digest, IsXxh64OfTheBytes) {
  const struct {
    std::string Bytes;
    std::uint64_t Hash;
  } cases[] = {
      {"", 0xEF46DB3751D8E999},
      {"a", 0xD24EC4F1A98C6E5B},
      {"abc", 0x44BC2CF5AD770999},
      {"Neue Zeile\n", 0xEF6F2A3CF63F7135},
      {"0123456789abcdef0123456789abcdef0", 0xE87684F08D6D0816},
      {Kilobyte(), 0xE146CB31B65BC21A},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DigestOf(c.Bytes.data(), c.Bytes.size()), (TDigest{c.Bytes.size(), c.Hash})) << c.Bytes.size();
  }
}

// Bytes handed over in pieces of any size give the digest of the whole.
TEST(Digest, DoesNotDependOnThePieces) {
  const std::string bytes = Kilobyte();
  const TDigest whole = DigestOf(bytes.data(), bytes.size());
  for (const std::size_t piece : {1, 3, 31, 32, 33, 500}) {
    TDigester digester;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      digester.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
    EXPECT_EQ(digester.Result(), whole) << piece;
  }
}

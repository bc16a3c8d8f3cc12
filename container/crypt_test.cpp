/*
 * Checks the legacy byte map in both directions, first against worked sums, then over all 256 byte
 * values with keys out to both ends of the 32-bit range.
 */
#include "container/crypt.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(LegacyByteCipher, AddsKeyAndOffsetModulo256) {
  struct TCase {
    std::uint8_t value;
    std::int32_t key;
    std::int32_t offset;
    std::uint8_t encoded;
  };
  // INT_MAX as key and offset sums to 4294967294, too large for 32 signed bits, and must still
  // give 254.
  const TCase cases[] = {
      {0, 0, 128, 128},       {200, 100, 128, 172},       {5, -10, 128, 123},
      {1, INT_MIN, 128, 129}, {0, INT_MAX, INT_MAX, 254}, {255, 1, 0, 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(LegacyEncodeByte(c.value, c.key, c.offset), c.encoded) << int{c.value} << " " << c.key;
    EXPECT_EQ(LegacyDecodeByte(c.encoded, c.key, c.offset), c.value) << int{c.value} << " " << c.key;
  }
}

TEST(LegacyByteCipher, DecodeUndoesEncodeAndOnlyTheKeyResidueCounts) {
  for (const std::int32_t key : {0, 1, 255, 256, -1, 99999, INT_MIN, INT_MAX}) {
    for (int b = 0; b < 256; ++b) {
      const auto value = static_cast<std::uint8_t>(b);
      const std::uint8_t encoded = LegacyEncodeByte(value, key, 128);
      ASSERT_EQ(LegacyDecodeByte(encoded, key, 128), value) << key << " " << b;
      // Steps away from the nearer end of the range, since INT_MAX + 256 would overflow.
      const std::int32_t sameResidue = key >= 0 ? key - 256 : key + 256;
      ASSERT_EQ(LegacyEncodeByte(value, sameResidue, 128), encoded) << key << " " << b;
    }
  }
  // 512 is a multiple of 256, so only the offset counts, and adding 128 flips just the top bit:
  // 200 gives 328, hence 72.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(LegacyEncodeByte(static_cast<std::uint8_t>(b), 512, 128), b ^ 0x80);
}

}  // namespace

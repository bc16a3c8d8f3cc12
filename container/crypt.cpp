#include "container/crypt.h"

#include "container/kolvex.h"

namespace {

// Two's complement makes the low byte the residue modulo 256, negative sums included.
std::uint8_t LowByte(std::int64_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

}  // namespace

std::uint8_t LegacyEncodeByte(std::uint8_t value, std::int32_t key, std::int32_t offset) {
  return LowByte(std::int64_t{value} + key + offset);
}

std::uint8_t LegacyDecodeByte(std::uint8_t value, std::int32_t key, std::int32_t offset) {
  return LowByte(std::int64_t{value} - key - offset);
}

// The password index walks 1, 2, .., L, L-1, .., 1, 2, .. without repeating the turning points;
// each position adds its password unit, the index, L and 1 on odd positions.
std::u16string TKolvex::CryptText(std::u16string_view text, bool encrypt) const {
  std::u16string result(text);
  const std::size_t length = FPasswort.size();
  if (length == 0) return result;
  std::size_t k = 1;
  bool forward = true;
  for (std::size_t i = 0; i < result.size(); ++i) {
    const auto amount = static_cast<std::uint16_t>(FPasswort[k - 1] + k + length + (i % 2 == 0 ? 1 : 0));
    result[i] = static_cast<char16_t>(encrypt ? result[i] + amount : result[i] - amount);
    if (length > 1) {
      if (k == 1)
        forward = true;
      else if (k == length)
        forward = false;
      k = forward ? k + 1 : k - 1;
    }
  }
  return result;
}

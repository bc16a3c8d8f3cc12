#include "container/crypt.h"

#include <vector>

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
// each position adds its password unit, the index, L and 1 on odd positions. The walk repeats
// after 2(L-1) positions, an even number, so one period of amounts serves the whole text.
void TKolvex::CryptText(std::span<char16_t> text, bool encrypt, std::size_t start) const {
  const std::size_t length = FPasswort.size();
  if (length == 0) return;
  const std::size_t period = length == 1 ? 2 : 2 * (length - 1);
  std::vector<std::uint16_t> amounts(period);
  std::size_t k = 1;
  bool forward = true;
  for (std::size_t i = 0; i < period; ++i) {
    const auto amount = static_cast<std::uint16_t>(FPasswort[k - 1] + k + length + (i % 2 == 0 ? 1 : 0));
    amounts[i] = encrypt ? amount : static_cast<std::uint16_t>(-amount);
    if (length > 1) {
      if (k == 1)
        forward = true;
      else if (k == length)
        forward = false;
      k = forward ? k + 1 : k - 1;
    }
  }
  std::size_t i = start % period;
  for (char16_t& unit : text) {
    unit = static_cast<char16_t>(unit + amounts[i]);
    if (++i == period) i = 0;
  }
}

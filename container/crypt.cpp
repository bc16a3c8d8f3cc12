#include "container/crypt.h"

#include <algorithm>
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
// after 2(L-1) positions, an even number, so one period of amounts serves the whole text. The
// period is repeated to some hundred amounts, so that long runs of units take them in one loop.
TKolvex::TAmounts TKolvex::CipherAmounts(bool encrypt) const {
  const std::size_t length = FPasswort.size();
  if (length == 0) return {};
  const std::size_t period = length == 1 ? 2 : 2 * (length - 1);
  constexpr std::size_t kLeastAmounts = 512;
  TAmounts amounts((kLeastAmounts + period - 1) / period * period);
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
  for (std::size_t i = period; i < amounts.size(); ++i) amounts[i] = amounts[i - period];
  return amounts;
}

void TKolvex::AddAmounts(std::span<char16_t> text, const TAmounts& amounts, std::size_t start) {
  if (amounts.empty()) return;
  std::size_t i = start % amounts.size();
  for (std::size_t done = 0; done < text.size(); i = 0) {
    const std::size_t run = std::min(amounts.size() - i, text.size() - done);
    char16_t* const units = text.data() + done;
    const std::uint16_t* const added = amounts.data() + i;
    for (std::size_t k = 0; k < run; ++k) units[k] = static_cast<char16_t>(units[k] + added[k]);
    done += run;
  }
}

void TKolvex::CryptText(std::span<char16_t> text, bool encrypt, std::size_t start) const {
  AddAmounts(text, CipherAmounts(encrypt), start);
}

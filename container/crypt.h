#pragma once
// The byte map of the legacy file format. The password cipher of the container is a private
// operation of TKolvex (kolvex.h).

#include <cstdint>

// (value + key + offset) reduced to 0..255, for any key and offset.
std::uint8_t LegacyEncodeByte(std::uint8_t value, std::int32_t key, std::int32_t offset);
// (value - key - offset) reduced to 0..255; undoes LegacyEncodeByte with the same key and offset.
std::uint8_t LegacyDecodeByte(std::uint8_t value, std::int32_t key, std::int32_t offset);

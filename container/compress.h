#pragma once
// The container payload as one zlib stream of UTF-16LE text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

// One complete zlib stream of text's UTF-16LE bytes at the default level. Throws on failure.
TBytes CompressText(std::u16string_view text);

// Inflates the one zlib stream at the start of bytes (what follows it is ignored) and reads
// the result as UTF-16LE, an odd last byte dropped. Throws on any zlib error, a stream that
// ends early and an output of a single byte.
std::u16string DecompressText(std::span<const std::uint8_t> bytes);

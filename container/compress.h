#pragma once
// The container payload as one zlib stream of UTF-16LE text.

#include <cstdint>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

// Largest payload in bytes either way: a small damaged or hostile stream must not inflate
// into more memory than the machine has, and nothing larger is ever written.
inline constexpr std::size_t kMaxPayloadBytes = std::size_t{1} << 30;

// One complete zlib stream of text's UTF-16LE bytes at the default level. A payload of several
// MiB is deflated in pieces of 1 MiB on every core, each piece primed with the 32 KiB before it,
// so the stream is as small as one pass gives and any inflate reads it. Throws on failure and
// for a text of more than kMaxPayloadBytes.
TBytes CompressText(std::u16string_view text);

// Inflates the one zlib stream at the start of bytes (what follows it is ignored) and reads
// the result as UTF-16LE, an odd last byte dropped. Throws on any zlib error, a stream that
// ends early, an output of a single byte and an output of more than maxBytes. Only the first
// keepBytes of the output make the text; the rest is inflated and checked all the same.
std::u16string DecompressText(std::span<const std::uint8_t> bytes, std::size_t maxBytes = kMaxPayloadBytes,
                              std::size_t keepBytes = SIZE_MAX);

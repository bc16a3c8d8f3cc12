#pragma once
// The container payload as one zlib stream of UTF-16LE text.

#include <cstdint>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using TBytes = std::vector<std::uint8_t>;

// Largest payload in bytes either way: a small damaged or hostile stream must not inflate
// into more memory than the machine has, and nothing larger is ever written.
inline constexpr std::size_t kMaxPayloadBytes = std::size_t{1} << 30;

// Writes the payload's units from position offset on into out; called from several threads at
// once for different pieces.
using TPayloadSource = std::function<void(std::size_t offset, std::span<char16_t> out)>;

// Takes the stream a part at a time, in order; false when it cannot, which ends the stream.
using TStreamSink = std::function<bool(std::span<const std::uint8_t> bytes)>;

// One complete zlib stream of the UTF-16LE bytes of a payload of the given number of units, at
// the default level. source provides the payload a piece at a time, and sink takes the stream
// a piece at a time, so that neither ever stands in memory whole. The payload is deflated in
// pieces of up to 6 MiB on every core, each started afresh after a full flush, so that a
// reader can inflate them apart; any inflate reads the stream. Each piece goes to sink as soon
// as it and those before it are deflated. False when a piece cannot be deflated or sink
// refuses a part; throws for a payload of more than kMaxPayloadBytes.
bool CompressPayload(std::size_t units, const TPayloadSource& source, const TStreamSink& sink);

// CompressPayload of a text that is at hand whole. No caller in the program, which streams its
// payload; kept, with its tests, as the plain form of the payload's compression.
TBytes CompressText(std::u16string_view text);

// Inflates the one zlib stream at the start of bytes (what follows it is ignored) and reads
// the result as UTF-16LE, an odd last byte dropped: a stream of pieces as CompressPayload writes
// them on every core, any other in one pass. Throws on any zlib error, a stream that ends early,
// a wrong Adler-32, an output of a single byte and an output of more than maxBytes. Only the
// first keepBytes of the output make the text; the rest is inflated and checked all the same.
std::u16string DecompressText(std::span<const std::uint8_t> bytes, std::size_t maxBytes = kMaxPayloadBytes,
                              std::size_t keepBytes = SIZE_MAX);

#include "container/compress.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>

// The payload is the text's UTF-16LE bytes, which on the hosts the program is built for are the
// bytes of the text in memory: zlib reads and writes them there, with no copy in between.
static_assert(std::endian::native == std::endian::little);

namespace {

class TInflater {
 public:
  TInflater() {
    if (inflateInit(&FStream) != Z_OK) throw std::runtime_error("inflateInit");
  }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  ~TInflater() { inflateEnd(&FStream); }
  z_stream& Stream() { return FStream; }

 private:
  z_stream FStream{};
};

class TDeflater {
 public:
  TDeflater() {
    if (deflateInit(&FStream, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit");
  }
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;
  ~TDeflater() { deflateEnd(&FStream); }
  z_stream& Stream() { return FStream; }

 private:
  z_stream FStream{};
};

// Inflated bytes are gathered in blocks of this size until the stream ends and its size is known.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

}  // namespace

TBytes CompressText(std::u16string_view text) {
  const std::size_t inputSize = text.size() * 2;
  if (inputSize > kMaxPayloadBytes) throw std::length_error("text too long to compress");
  TDeflater deflater;
  z_stream& stream = deflater.Stream();
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char16_t*>(text.data()));
  stream.avail_in = static_cast<uInt>(inputSize);
  // Text packs to well under a quarter of its UTF-16 size; the buffer grows when it does not.
  // Finishing over several calls gives the same stream as one call with room for all of it.
  TBytes output(inputSize / 4 + 4096);
  for (;;) {
    stream.next_out = output.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(output.size() - stream.total_out);
    const int result = deflate(&stream, Z_FINISH);
    if (result == Z_STREAM_END) break;
    if (result != Z_OK && result != Z_BUF_ERROR) throw std::runtime_error("deflate");
    output.resize(output.size() + output.size() / 2);
  }
  output.resize(stream.total_out);
  return output;
}

std::u16string DecompressText(std::span<const std::uint8_t> bytes, std::size_t maxBytes, std::size_t keepBytes) {
  if (bytes.size() > UINT_MAX) throw std::length_error("stream too long to decompress");
  TInflater inflater;
  z_stream& stream = inflater.Stream();
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks;
  // Output past the bytes to keep goes to this one block, written over again and again.
  std::unique_ptr<std::uint8_t[]> spill;
  std::size_t total = 0;
  for (;;) {
    const std::size_t used = total % kBlockSize;
    if (used == 0 && total < keepBytes) blocks.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize));
    if (used == 0 && total >= keepBytes && !spill) spill = std::make_unique_for_overwrite<std::uint8_t[]>(kBlockSize);
    const std::size_t index = total / kBlockSize;
    stream.next_out = (index < blocks.size() ? blocks[index] : spill).get() + used;
    stream.avail_out = static_cast<uInt>(kBlockSize - used);
    const int result = inflate(&stream, Z_NO_FLUSH);
    total += kBlockSize - used - stream.avail_out;
    if (total > maxBytes) throw std::length_error("payload too large");
    if (result == Z_STREAM_END) break;
    // Output space left over with no input to go on means the stream was cut short.
    if (result != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) {
      throw std::runtime_error("inflate");
    }
  }
  if (total == 1) throw std::runtime_error("payload of one byte");
  std::u16string text(std::min(total, keepBytes) / 2, u'\0');
  auto* out = reinterpret_cast<std::uint8_t*>(text.data());
  for (std::size_t done = 0, i = 0; done < text.size() * 2; done += kBlockSize, ++i) {
    std::memcpy(out + done, blocks[i].get(), std::min(kBlockSize, text.size() * 2 - done));
  }
  return text;
}

#include "container/compress.h"

#include <zlib.h>

#include <climits>
#include <stdexcept>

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

TBytes ToUtf16Le(std::u16string_view text) {
  TBytes bytes(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
  }
  return bytes;
}

std::u16string FromUtf16Le(const TBytes& bytes) {
  if (bytes.size() == 1) throw std::runtime_error("payload of one byte");
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return text;
}

}  // namespace

TBytes CompressText(std::u16string_view text) {
  TBytes input = ToUtf16Le(text);
  if (input.size() > kMaxPayloadBytes) throw std::length_error("text too long to compress");
  TDeflater deflater;
  z_stream& stream = deflater.Stream();
  TBytes output(deflateBound(&stream, static_cast<uLong>(input.size())));
  stream.next_in = input.data();
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = output.data();
  stream.avail_out = static_cast<uInt>(output.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  output.resize(stream.total_out);
  return output;
}

std::u16string DecompressText(std::span<const std::uint8_t> bytes, std::size_t maxBytes) {
  if (bytes.size() > UINT_MAX) throw std::length_error("stream too long to decompress");
  TInflater inflater;
  z_stream& stream = inflater.Stream();
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  TBytes output;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    const int result = inflate(&stream, Z_NO_FLUSH);
    output.insert(output.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    if (output.size() > maxBytes) throw std::length_error("payload too large");
    if (result == Z_STREAM_END) break;
    // Output space left over with no input to go on means the stream was cut short.
    if (result != Z_OK || (stream.avail_in == 0 && stream.avail_out != 0)) {
      throw std::runtime_error("inflate");
    }
  }
  return FromUtf16Le(output);
}

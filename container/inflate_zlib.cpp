// Pieces inflated with zlib, the library every build has.

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

#include "container/inflate.h"

namespace {

constexpr int kRawWindowBits = -15;

}  // namespace

struct TPieceInflater::TState {
  z_stream Stream{};
  ~TState() { inflateEnd(&Stream); }
};

TPieceInflater::TPieceInflater() : FState(std::make_unique<TState>()) {
  if (inflateInit2(&FState->Stream, kRawWindowBits) != Z_OK) throw std::runtime_error("inflateInit");
}

TPieceInflater::~TPieceInflater() = default;

// A piece that is not the last ends after an empty stored block, which zlib reads only when it
// is offered room for more: one spare byte, which it must leave unwritten.
bool TPieceInflater::Inflate(std::span<const std::uint8_t> deflated, bool last, std::span<std::uint8_t> out,
                             std::size_t& made, std::size_t& used) {
  if (deflated.size() > UINT_MAX || out.size() > UINT_MAX) return false;
  z_stream& stream = FState->Stream;
  if (inflateReset(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(deflated.data());
  stream.avail_in = static_cast<uInt>(deflated.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int result = inflate(&stream, Z_SYNC_FLUSH);
  made = out.size() - stream.avail_out;
  if (!last && result == Z_OK && stream.avail_in > 0 && stream.avail_out == 0) {
    Bytef spare = 0;
    stream.next_out = &spare;
    stream.avail_out = 1;
    result = inflate(&stream, Z_SYNC_FLUSH);
    if (stream.avail_out == 0) return false;
  }
  used = deflated.size() - stream.avail_in;
  if (last) return result == Z_STREAM_END;
  // Ended between two blocks, not within one: zlib then waits for the type of the next block.
  constexpr int kBetweenBlocks = 128;
  return (result == Z_OK || result == Z_BUF_ERROR) && stream.avail_in == 0 &&
         (stream.data_type & kBetweenBlocks) != 0;
}

std::uint32_t Adler32Of(std::span<const std::uint8_t> bytes) {
  uLong adler = adler32(0, nullptr, 0);
  for (std::size_t done = 0; done < bytes.size();) {
    const auto size = static_cast<uInt>(std::min<std::size_t>(bytes.size() - done, UINT_MAX));
    adler = adler32(adler, bytes.data() + done, size);
    done += size;
  }
  return static_cast<std::uint32_t>(adler);
}

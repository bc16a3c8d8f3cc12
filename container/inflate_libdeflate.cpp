// Pieces inflated with libdeflate, which reads a whole piece at once several times as fast as
// zlib. It reads only complete deflate data, so a piece that ends after a flush gets an empty
// final block appended in a copy of its own.

#include <libdeflate.h>

#include <algorithm>
#include <new>
#include <vector>

#include "container/inflate.h"

namespace {

// A final block of fixed codes that holds nothing but its end: what zlib writes to finish an
// empty stream.
constexpr std::uint8_t kEmptyFinalBlock[2] = {0x03, 0x00};

}  // namespace

struct TPieceInflater::TState {
  libdeflate_decompressor* Decompressor = libdeflate_alloc_decompressor();
  std::vector<std::uint8_t> Finished;
  ~TState() { libdeflate_free_decompressor(Decompressor); }
};

TPieceInflater::TPieceInflater() : FState(std::make_unique<TState>()) {
  if (FState->Decompressor == nullptr) throw std::bad_alloc();
}

TPieceInflater::~TPieceInflater() = default;

bool TPieceInflater::Inflate(std::span<const std::uint8_t> deflated, bool last, std::span<std::uint8_t> out,
                             std::size_t& made, std::size_t& used) {
  std::span<const std::uint8_t> input = deflated;
  if (!last) {
    std::vector<std::uint8_t>& finished = FState->Finished;
    finished.assign(deflated.begin(), deflated.end());
    finished.insert(finished.end(), std::begin(kEmptyFinalBlock), std::end(kEmptyFinalBlock));
    input = finished;
  }
  const libdeflate_result result = libdeflate_deflate_decompress_ex(
      FState->Decompressor, input.data(), input.size(), out.data(), out.size(), &used, &made);
  if (result != LIBDEFLATE_SUCCESS) return false;
  return last || used == input.size();
}

std::uint32_t Adler32Of(std::span<const std::uint8_t> bytes) {
  return libdeflate_adler32(1, bytes.data(), bytes.size());
}

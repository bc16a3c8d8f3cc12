#pragma once
// Inflating one piece of a payload's stream apart from the others, with the library this build
// decodes with; one backend per build (inflate_libdeflate.cpp, inflate_zlib.cpp).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// Inflates pieces of raw deflate data that need nothing before them: each piece either ends
// on a byte boundary after a flush, or is the last and ends with the final block. Keeps its
// state from piece to piece; one per thread.
class TPieceInflater {
 public:
  TPieceInflater();
  TPieceInflater(const TPieceInflater&) = delete;
  TPieceInflater& operator=(const TPieceInflater&) = delete;
  ~TPieceInflater();

  // Inflates deflated into out and tells how many bytes it made and, for the last piece, how
  // many of deflated the final block took. False when the data is damaged, refers to data
  // before the piece, would make more than out holds, or does not end as the piece must: a
  // piece that is not the last is used whole and has no final block.
  bool Inflate(std::span<const std::uint8_t> deflated, bool last, std::span<std::uint8_t> out,
               std::size_t& made, std::size_t& used);

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

// The Adler-32 of bytes, as the zlib trailer holds it.
std::uint32_t Adler32Of(std::span<const std::uint8_t> bytes);

#pragma once
// What tells bytes from other bytes: their count and a 64-bit hash of them (XXH64), taken as
// they pass, so a file's content is compared without keeping it.

#include <cstddef>
#include <cstdint>

struct TDigest {
  std::uint64_t Size = 0;
  std::uint64_t Hash = 0;
  bool operator==(const TDigest&) const = default;
};

// Takes the digest of a stream of bytes handed over in pieces of any size.
class TDigester {
 public:
  void Add(const void* data, std::size_t count);
  TDigest Result() const;

 private:
  std::uint64_t FLanes[4] = {0x60EA27EEADC0B5D6, 0xC2B2AE3D27D4EB4F, 0, 0x61C8864E7A143579};
  unsigned char FPending[32] = {};
  std::size_t FPendingCount = 0;
  std::uint64_t FSize = 0;
};

// The digest of bytes at hand.
TDigest DigestOf(const void* data, std::size_t count);

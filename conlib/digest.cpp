/*
 * Computes XXH64 with seed 0 over bytes that arrive in pieces. Full 32-byte stripes are mixed into
 * four lanes as they come, and a shorter rest waits in FPending for the next call. The result
 * folds in the lanes, the total length and then the waiting rest, so it does not depend on how the
 * bytes were split.
 */
#include "conlib/digest.h"

#include <cstring>

namespace {

// Fixed by XXH64. The start values of FLanes follow from them modulo 2^64: kPrime1 + kPrime2,
// kPrime2, 0 and -kPrime1.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4F;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5;

// bits must lie between 1 and 63, since 0 would shift right by the full 64, which is undefined.
std::uint64_t RotateLeft(std::uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

// Both programs run on little-endian machines only.
std::uint64_t Load64(const unsigned char* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

std::uint32_t Load32(const unsigned char* bytes) {
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

std::uint64_t Round(std::uint64_t lane, std::uint64_t input) {
  return RotateLeft(lane + input * kPrime2, 31) * kPrime1;
}

std::uint64_t MergeLane(std::uint64_t hash, std::uint64_t lane) {
  return (hash ^ Round(0, lane)) * kPrime1 + kPrime4;
}

void AddStripe(std::uint64_t (&lanes)[4], const unsigned char* stripe) {
  for (int i = 0; i < 4; ++i) lanes[i] = Round(lanes[i], Load64(stripe + 8 * i));
}

}  // namespace

void TDigester::Add(const void* data, std::size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  FSize += count;
  // With 20 bytes waiting and 50 added, 12 complete the stripe, 32 of the other 38 form the next
  // one and 6 are kept.
  if (FPendingCount > 0) {
    const std::size_t taken = count < 32 - FPendingCount ? count : 32 - FPendingCount;
    std::memcpy(FPending + FPendingCount, bytes, taken);
    FPendingCount += taken;
    bytes += taken;
    count -= taken;
    if (FPendingCount < 32) return;
    AddStripe(FLanes, FPending);
    FPendingCount = 0;
  }
  std::uint64_t lanes[4] = {FLanes[0], FLanes[1], FLanes[2], FLanes[3]};
  for (; count >= 32; bytes += 32, count -= 32) AddStripe(lanes, bytes);
  std::memcpy(FLanes, lanes, sizeof lanes);
  std::memcpy(FPending, bytes, count);
  FPendingCount = count;
}

TDigest TDigester::Result() const {
  std::uint64_t hash = kPrime5;
  // Below 32 bytes no stripe was ever mixed, so the lanes hold only their start values and are
  // left out.
  if (FSize >= 32) {
    hash = RotateLeft(FLanes[0], 1) + RotateLeft(FLanes[1], 7) + RotateLeft(FLanes[2], 12) +
           RotateLeft(FLanes[3], 18);
    for (const std::uint64_t lane : FLanes) hash = MergeLane(hash, lane);
  }
  hash += FSize;
  const unsigned char* rest = FPending;
  std::size_t count = FPendingCount;
  // A rest of 15 bytes goes in as one step of 8, one of 4 and three of 1.
  for (; count >= 8; rest += 8, count -= 8)
    hash = RotateLeft(hash ^ Round(0, Load64(rest)), 27) * kPrime1 + kPrime4;
  if (count >= 4) {
    hash = RotateLeft(hash ^ (Load32(rest) * kPrime1), 23) * kPrime2 + kPrime3;
    rest += 4;
    count -= 4;
  }
  for (; count > 0; ++rest, --count) hash = RotateLeft(hash ^ (*rest * kPrime5), 11) * kPrime1;
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return {FSize, hash};
}

TDigest DigestOf(const void* data, std::size_t count) {
  TDigester digester;
  digester.Add(data, count);
  return digester.Result();
}

#include "conlib/secret.h"

#include <bitset>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// The locked region is cut into pieces of one size, enough for a password with its prompt's
// lines on the way; larger buffers come from the heap and are still wiped.
constexpr std::size_t kPieceBytes = 1024;
constexpr std::size_t kPieces = 32;
// Deeper than the key reading and the conversions of a line ever go.
constexpr std::size_t kStackWipeBytes = 64 * 1024;

struct TSecretRoom {
  TSecretRoom() { Region = static_cast<char*>(ReserveLockedRegion(kPieces * kPieceBytes, Locked)); }
  std::mutex Mutex;
  char* Region = nullptr;
  bool Locked = false;
  std::bitset<kPieces> Used;
};

TSecretRoom& Room() {
  static TSecretRoom room;
  return room;
}

}  // namespace

// The empty asm statement claims to read the memory, so the compiler keeps the stores.
void WipeMemory(void* data, std::size_t bytes) {
  if (bytes == 0) return;
  std::memset(data, 0, bytes);
  asm volatile("" : : "r"(data) : "memory");
}

[[gnu::noinline]] void WipeStackBelow() {
  char room[kStackWipeBytes];
  WipeMemory(room, sizeof room);
}

void* AllocateSecret(std::size_t bytes) {
  TSecretRoom& room = Room();
  if (room.Region != nullptr && bytes <= kPieceBytes) {
    const std::lock_guard lock(room.Mutex);
    for (std::size_t i = 0; i < kPieces; ++i) {
      if (room.Used[i]) continue;
      room.Used[i] = true;
      return room.Region + i * kPieceBytes;
    }
  }
  return ::operator new(bytes);
}

void FreeSecret(void* data, std::size_t bytes) {
  WipeMemory(data, bytes);
  TSecretRoom& room = Room();
  const auto* piece = static_cast<char*>(data);
  if (room.Region != nullptr && piece >= room.Region && piece < room.Region + kPieces * kPieceBytes) {
    const std::lock_guard lock(room.Mutex);
    room.Used[static_cast<std::size_t>(piece - room.Region) / kPieceBytes] = false;
    return;
  }
  ::operator delete(data);
}

bool SecretRoomLocked() { return Room().Locked; }

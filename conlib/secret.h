#pragma once
// Room for secrets: the password and the keys and lines typed on their way to it. What this
// room holds is wiped when it is freed, and it is kept off the swap device where the system
// allows that without privileges.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Overwrites bytes at data with zeros; the compiler keeps the stores.
void WipeMemory(void* data, std::size_t bytes);

// Overwrites the stack below the caller's frame, where the functions it called left their
// copies of what they handled (bytes read, conversions on the way).
void WipeStackBelow();

// Memory for a secret: from a small region locked against swapping while it has room, else
// from the heap. FreeSecret wipes it before it gives it back.
void* AllocateSecret(std::size_t bytes);
void FreeSecret(void* data, std::size_t bytes);

// The locked region's backend: reserves bytes of fresh memory and locks them in memory where
// the system allows (mlock within RLIMIT_MEMLOCK, VirtualLock), out of core files where it can;
// nullptr when no memory can be had. Locked tells whether the lock took.
void* ReserveLockedRegion(std::size_t bytes, bool& locked);

// True when the secrets of the run lie in memory that is locked against swapping.
bool SecretRoomLocked();

// A container's buffers in secret room: a buffer that grows wipes the one it leaves.
template <typename T>
struct TSecretAllocator {
  using value_type = T;
  TSecretAllocator() = default;
  template <typename U>
  TSecretAllocator(const TSecretAllocator<U>&) {}
  T* allocate(std::size_t count) { return static_cast<T*>(AllocateSecret(count * sizeof(T))); }
  void deallocate(T* data, std::size_t count) { FreeSecret(data, count * sizeof(T)); }
  template <typename U>
  bool operator==(const TSecretAllocator<U>&) const {
    return true;
  }
};

template <typename T>
using TSecretVector = std::vector<T, TSecretAllocator<T>>;

// A string kept in secret room from its start: never in the string's own small inline room,
// which would lie wherever the string object lies, and wiped whole when it goes.
template <typename TChar>
class TSecretString : public std::basic_string<TChar, std::char_traits<TChar>, TSecretAllocator<TChar>> {
  using TBase = std::basic_string<TChar, std::char_traits<TChar>, TSecretAllocator<TChar>>;

 public:
  // Room that fills one piece of the locked region: a password fits many times over.
  static constexpr std::size_t kInitialRoom = 1024 / sizeof(TChar) - 1;

  TSecretString() { this->reserve(kInitialRoom); }
  TSecretString(std::basic_string_view<TChar> text) : TSecretString() { this->assign(text); }
  TSecretString(const TChar* text) : TSecretString(std::basic_string_view<TChar>(text)) {}
  TSecretString(std::size_t count, TChar c) : TSecretString() { this->assign(count, c); }
  TSecretString(const TSecretString& other) : TSecretString(std::basic_string_view<TChar>(other)) {}
  // Swapping buffers that both lie in secret room leaves no copy in the inline room.
  TSecretString(TSecretString&& other) : TSecretString() { this->swap(other); }
  TSecretString& operator=(const TSecretString& other) {
    this->assign(other);
    return *this;
  }
  TSecretString& operator=(TSecretString&& other) {
    this->swap(other);
    return *this;
  }
  TSecretString& operator=(std::basic_string_view<TChar> text) {
    this->assign(text);
    return *this;
  }
  ~TSecretString() { Wipe(); }

  friend bool operator==(const TSecretString& a, const TSecretString& b) { return View(a) == View(b); }
  friend bool operator==(const TSecretString& a, const TChar* b) { return View(a) == b; }
  friend bool operator==(const TSecretString& a, std::basic_string_view<TChar> b) { return View(a) == b; }

  // Overwrites the whole buffer and empties the string; its room stays for the next secret.
  void Wipe() {
    WipeMemory(this->data(), (this->capacity() + 1) * sizeof(TChar));
    this->clear();
  }
  // Removes the first count characters, wiping the room they leave at the end.
  void EraseFront(std::size_t count) {
    const std::size_t before = this->size();
    this->erase(0, count);
    WipeMemory(this->data() + this->size(), (before - this->size()) * sizeof(TChar));
  }

 private:
  static std::basic_string_view<TChar> View(const TSecretString& text) { return text; }
};

using TSecretText = TSecretString<char16_t>;
using TSecretChars = TSecretString<char>;

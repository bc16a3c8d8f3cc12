#pragma once
// The POSIX backends' shared pieces, the counterpart of win32.h: an owned file descriptor,
// writing all of a buffer, and the file-system form of a path.

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "conlib/unicode.h"

// Owns a file descriptor and closes it on every path out.
class TScopedFd {
 public:
  TScopedFd() = default;
  explicit TScopedFd(int fd) : FFd(fd) {}
  TScopedFd(const TScopedFd&) = delete;
  TScopedFd& operator=(const TScopedFd&) = delete;
  ~TScopedFd() { Reset(); }

  bool Valid() const { return FFd >= 0; }
  int Get() const { return FFd; }
  // Gives up ownership without closing.
  int Release() { return std::exchange(FFd, -1); }
  void Reset(int fd = -1) {
    if (FFd >= 0) ::close(FFd);
    FFd = fd;
  }

 private:
  int FFd = -1;
};

// Writes all bytes, going on after a signal; false with errno telling why when it cannot, a
// write that takes nothing counting as a full device.
inline bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written == 0) errno = ENOSPC;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// A path as the file system takes it: its bytes.
inline std::string NativePath(const std::u16string& path) { return EncodeFileNameBytes(path); }

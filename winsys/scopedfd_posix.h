#pragma once
// A file descriptor owned by one object, the POSIX counterpart of TScopedHandle.

#include <unistd.h>

#include <utility>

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

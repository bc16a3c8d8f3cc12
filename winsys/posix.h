#pragma once
// The POSIX backends' shared pieces, the counterpart of win32.h: an owned file descriptor and
// the file-system form of a path.

#include <unistd.h>

#include <string>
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

// A path as the file system takes it: its bytes.
inline std::string NativePath(const std::u16string& path) { return EncodeFileNameBytes(path); }

#include "winsys/files.h"

#include <vector>

#include "conlib/secret.h"

std::optional<TDigest> GetFileDigest(const std::u16string& path) {
  TInputFile file;
  if (!file.Open(path)) return std::nullopt;
  // The file may be plain text, so the buffer is wiped.
  std::vector<unsigned char> buffer(std::size_t{1} << 20);
  bool read = true;
  for (std::size_t got = 1; read && got > 0;) read = file.Read(buffer.data(), buffer.size(), got);
  WipeMemory(buffer.data(), buffer.size());
  if (!read || !file.Close()) return std::nullopt;
  return file.ReadDigest();
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "conlib/unicode.h"
#include "winsys/files.h"
#include "winsys/files_seam.h"

namespace {

std::string NativePath(const std::u16string& path) { return EncodeFileNameBytes(path); }

// The folder part of path with its trailing slash, or empty text for the current folder.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Joins segments of an absolute path, dropping "." and resolving ".." lexically.
std::string NormalizeAbsolute(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(fd, data, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Permission bits the new file takes over from the target (links followed).
mode_t PermissionsFor(const std::string& target, TReplaceMode mode) {
  if (mode == TReplaceMode::PrivateFile) return 0600;
  struct stat info {};
  if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return info.st_mode & 0777;
  return 0666 & ~CurrentUmask();
}

// Makes a rename durable; a failure here leaves a correct file, so it is not reported.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool FileExists(const std::u16string& path) {
  struct stat info {};
  return ::stat(NativePath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::u16string GetFullPath(const std::u16string& path) {
  std::string native = NativePath(path);
  if (native.empty() || native[0] != '/') {
    std::vector<char> folder(4096);
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
      if (errno != ERANGE) return path;
      folder.resize(folder.size() * 2);
    }
    native = std::string(folder.data()) + "/" + native;
  }
  return DecodeFileNameBytes(NormalizeAbsolute(native));
}

void ResetFileAttributes(const std::u16string& path) {
  const std::string native = NativePath(path);
  struct stat info {};
  if (::stat(native.c_str(), &info) == 0) ::chmod(native.c_str(), (info.st_mode & 07777) | S_IWUSR);
}

bool RemoveFile(const std::u16string& path) { return ::unlink(NativePath(path).c_str()) == 0; }

std::optional<std::int64_t> GetLastWriteTime(const std::u16string& path) {
  struct stat info {};
  if (::stat(NativePath(path).c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

TInputFile::~TInputFile() {
  if (FHandle >= 0) ::close(static_cast<int>(FHandle));
}

bool TInputFile::Open(const std::u16string& path) {
  if (FHandle >= 0 || FileFaultHits()) return false;
  FHandle = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  return FHandle >= 0;
}

bool TInputFile::Size(std::uint64_t& size) const {
  struct stat info {};
  if (FHandle < 0 || ::fstat(static_cast<int>(FHandle), &info) != 0) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool TInputFile::Identity(TFileIdentity& identity) const {
  struct stat info {};
  if (FHandle < 0 || ::fstat(static_cast<int>(FHandle), &info) != 0) return false;
  identity.Size = static_cast<std::uint64_t>(info.st_size);
  identity.LastWriteTime = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  identity.Volume = static_cast<std::uint64_t>(info.st_dev);
  identity.FileId = static_cast<std::uint64_t>(info.st_ino);
  identity.LinkCount = static_cast<std::uint32_t>(info.st_nlink);
  return true;
}

bool TInputFile::Read(void* buffer, std::size_t count, std::size_t& read) {
  read = 0;
  if (FHandle < 0) return false;
  ssize_t got;
  do {
    got = ::read(static_cast<int>(FHandle), buffer, count);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  read = static_cast<std::size_t>(got);
  return true;
}

bool TInputFile::Close() {
  if (FHandle < 0) return false;
  const int fd = static_cast<int>(FHandle);
  FHandle = -1;
  const bool faulted = FileFaultHits();
  return ::close(fd) == 0 && !faulted;
}

struct TReplacementFile::TState {
  int Fd = -1;
  std::string TempPath;
};

TReplacementFile::TReplacementFile(std::u16string target, TReplaceMode mode)
    : FTarget(std::move(target)), FMode(mode) {}

TReplacementFile::~TReplacementFile() {
  if (FState == nullptr) return;
  if (FState->Fd >= 0) ::close(FState->Fd);
  ::unlink(FState->TempPath.c_str());
  delete FState;
}

bool TReplacementFile::Open() {
  if (FState != nullptr || FileFaultHits()) return false;
  const std::string target = NativePath(FTarget);
  const std::string name = FolderOf(target) + ".kolvex-XXXXXX";
  FState = new TState{-1, name};
  FState->Fd = ::mkostemp(FState->TempPath.data(), O_CLOEXEC);
  if (FState->Fd < 0) {
    delete FState;
    FState = nullptr;
    return false;
  }
  return ::fchmod(FState->Fd, PermissionsFor(target, FMode)) == 0;
}

bool TReplacementFile::Write(const void* data, std::size_t count) {
  if (FState == nullptr || FState->Fd < 0 || FileFaultHits()) return false;
  return WriteAll(FState->Fd, static_cast<const unsigned char*>(data), count);
}

bool TReplacementFile::Commit() {
  if (FState == nullptr || FState->Fd < 0) return false;
  const bool flushed = !FileFaultHits() && ::fsync(FState->Fd) == 0;
  const int fd = FState->Fd;
  FState->Fd = -1;
  const bool closeFaulted = FileFaultHits();
  const bool closed = ::close(fd) == 0 && !closeFaulted;
  if (!flushed || !closed || FileFaultHits()) return false;
  const std::string target = NativePath(FTarget);
  if (::rename(FState->TempPath.c_str(), target.c_str()) != 0) return false;
  delete FState;
  FState = nullptr;
  SyncFolder(FolderOf(target));
  return true;
}

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "conlib/posix.h"
#include "conlib/secret.h"
#include "conlib/unicode.h"
#include "winsys/files.h"
#include "winsys/files_seam.h"

namespace {

// The folder part of path with its trailing slash, or empty text for the current folder.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

constexpr char kReplacementPrefix[] = ".kolvex-";

TFileIdentity IdentityOf(const struct stat& info) {
  TFileIdentity identity;
  identity.Size = static_cast<std::uint64_t>(info.st_size);
  identity.LastWriteTime = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  identity.Volume = static_cast<std::uint64_t>(info.st_dev);
  identity.FileId = static_cast<std::uint64_t>(info.st_ino);
  identity.LinkCount = static_cast<std::uint32_t>(info.st_nlink);
  return identity;
}

// The identity of whatever stands at path now, a link itself included; empty when nothing does.
std::optional<TFileIdentity> IdentityAt(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

// A name that no other process uses at the same moment.
std::string ReplacementName(const std::string& folder) {
  static std::mt19937 random{std::random_device{}()};
  char name[64];
  std::snprintf(name, sizeof name, "%s%x-%08x", kReplacementPrefix, static_cast<unsigned>(::getpid()),
                static_cast<unsigned>(random()));
  return folder + name;
}

// Gives the new file the target's owner and group where the process may set them; where not,
// the file is the user's.
void TakeOverOwner(int fd, const std::string& target, TReplaceMode mode) {
  struct stat info {};
  if (mode != TReplaceMode::KeepPermissions || ::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return;
  if (::fchown(fd, info.st_uid, info.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), info.st_gid);
}

// A file system that cannot set modes (FAT through FUSE says ENOSYS) is no reason to refuse
// where the file has the mode already.
bool SetMode(int fd, mode_t mode) {
  if (::fchmod(fd, mode) == 0) return true;
  const int cause = errno;
  struct stat own {};
  if (::fstat(fd, &own) == 0 && (own.st_mode & 07777) == mode) return true;
  errno = cause;
  return false;
}

// Gives the new file the target's mode bits, last: a read-only mode would keep the user from
// setting the file's own attributes. A file that did not get the target's owner keeps no
// set-id bits.
bool TakeOverMode(int fd, const std::string& target, TReplaceMode mode) {
  if (mode != TReplaceMode::KeepPermissions) return SetMode(fd, 0600);
  struct stat info {};
  struct stat own {};
  if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return SetMode(fd, 0666 & ~CurrentUmask());
  const bool owned = ::fstat(fd, &own) == 0 && own.st_uid == info.st_uid;
  return SetMode(fd, info.st_mode & (owned ? 07777 : 0777));
}

// Extended attributes that a replacement must keep or not replace at all: the ACL and the
// user's own. Others (trusted.*, security.*) only a privileged process may set.
bool MustKeepAttribute(const std::string& name) {
  return name.starts_with("user.") || name == "system.posix_acl_access";
}

// The names of the extended attributes of path, or empty where the file system has none.
bool ListAttributes(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  for (;;) {
    const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == ENOENT;
    if (size == 0) return true;
    std::vector<char> list(static_cast<std::size_t>(size));
    const ssize_t got = ::listxattr(path.c_str(), list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
    if (got < 0) return false;
    for (std::size_t start = 0; start < static_cast<std::size_t>(got);) {
      const std::string name(list.data() + start);
      names.push_back(name);
      start += name.size() + 1;
    }
    return true;
  }
}

bool ReadAttribute(const std::string& path, const std::string& name, std::vector<char>& value) {
  for (;;) {
    const ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// Gives the new file the target's extended attributes, after its owner (a change of owner would
// drop some of them). False when one that must be kept could not be.
bool TakeOverAttributes(int fd, const std::string& target, const std::u16string& shownTarget) {
  std::vector<std::string> names;
  if (!ListAttributes(target, names)) return false;
  std::vector<char> value;
  for (const std::string& name : names) {
    const bool must = MustKeepAttribute(name);
    if (must && FileFaultHits(TFileAction::Replace, shownTarget)) return false;
    if (!ReadAttribute(target, name, value)) {
      if (errno == ENODATA) continue;  // removed meanwhile
      if (must) return false;
      continue;
    }
    if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0 && must) return false;
  }
  return true;
}

// In a folder with the sticky bit (as /tmp) only the owner of a file or of the folder may put
// another file in its place; a privileged process may as well.
bool StickyFolderAllows(const std::string& target) {
  struct stat folder {};
  struct stat entry {};
  const std::string folderPath = FolderOf(target);
  if (::stat(folderPath.empty() ? "." : folderPath.c_str(), &folder) != 0 ||
      (folder.st_mode & S_ISVTX) == 0 || ::lstat(target.c_str(), &entry) != 0)
    return true;
  const uid_t user = ::geteuid();
  if (user == 0 || user == entry.st_uid || user == folder.st_uid) return true;
  errno = EPERM;
  return false;
}

// An append-only or immutable file keeps its name whoever asks, root included; known before
// anything is written, not at the rename. A file that cannot be asked is left to the rename.
bool FixedInPlace(const std::string& target) {
  const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  const bool fixed =
      ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  ::close(fd);
  return fixed;
}

// An existing target that the user could not write in place is not the user's to replace; a
// read-only file of the user's own is, as its owner may make it writable (its mode is kept).
bool MayReplace(const std::string& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) return errno == ENOENT;
  if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 &&
      (errno != EACCES || info.st_uid != ::geteuid()))
    return false;
  if (FixedInPlace(target)) {
    errno = EPERM;
    return false;
  }
  return StickyFolderAllows(target);
}

// A new file without a name in folder, or a named one where the file system has no such files.
int CreateNewFile(const std::string& folder, std::string& name) {
  const int anonymous = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (anonymous >= 0) return anonymous;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = ReplacementName(folder);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  name.clear();
  return -1;
}

// Gives a nameless file a name in folder, so it can be renamed into place.
bool LinkNewFile(int fd, const std::string& folder, std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = ReplacementName(folder);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno == ENOENT && ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != EEXIST) break;
  }
  name.clear();
  return false;
}

// Makes a rename durable; a failure here leaves a correct file, so it is not reported.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The digest of the open file's bytes from its start; empty when they cannot be read. The
// buffer may hold plain text, so it is wiped.
std::optional<TDigest> DigestOfOpenFile(int fd) {
  std::vector<unsigned char> buffer(std::size_t{1} << 20);
  TDigester digester;
  bool read = true;
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      read = got == 0;
      break;
    }
    digester.Add(buffer.data(), static_cast<std::size_t>(got));
    offset += got;
  }
  WipeMemory(buffer.data(), buffer.size());
  if (!read) return std::nullopt;
  return digester.Result();
}

// The exclusive lock of a run that is about to replace the file at path, on that very file.
// A lock is on the open file, not on the name: a run that gets it after another run replaced
// the file holds the old file, and sees that the name no longer leads to it. flock, not a
// record lock: it needs no descriptor open for writing, which a read-only file does not give.
class TReplaceLock {
 public:
  // Opens what stands at path now and waits until no other run holds its lock. A link is not
  // opened (no run reads a file through one), and a file system without such locks leaves the
  // file unlocked; both count as taken.
  bool Take(const std::string& path) {
    FFd.Reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!FFd.Valid()) return errno == ELOOP;
    struct stat info {};
    if (::fstat(FFd.Get(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      return false;
    }
    // Another run holds the lock only for its check and swap; one stopped there is given up on.
    constexpr int kTries = 10000;
    const timespec pause{0, 1000000};
    for (int attempt = 0; attempt < kTries; ++attempt) {
      if (::flock(FFd.Get(), LOCK_EX | LOCK_NB) == 0) return true;
      if (errno != EWOULDBLOCK && errno != EINTR)
        return errno == ENOLCK || errno == EBADF || errno == EOPNOTSUPP;
      ::nanosleep(&pause, nullptr);
    }
    return false;
  }
  // True when the locked file is the one expected, as it stands now, with the bytes expected
  // where content is given, read through the lock's own descriptor (no file locked: true).
  bool Holds(const TFileIdentity& expected, const TDigest* content) const {
    struct stat info {};
    if (!FFd.Valid()) return true;
    if (::fstat(FFd.Get(), &info) != 0 || IdentityOf(info) != expected) return false;
    if (content == nullptr) return true;
    const std::optional<TDigest> now = DigestOfOpenFile(FFd.Get());
    return now && *now == *content;
  }

 private:
  TScopedFd FFd;
};

bool SameFile(const std::optional<TFileIdentity>& a, const std::optional<TFileIdentity>& b) {
  return a && b && a->Volume == b->Volume && a->FileId == b->FileId;
}

// What a replacement came to: done, refused because the target is not the file it must be, or
// failed with errno telling why.
enum class TSwap { Done, Changed, Failed };

// Puts the named new file in place of an existing target that must be expected: under the
// target's lock, checked (its bytes too, where content is given), swapped in one step, and the
// file that came out checked again. On a file system that cannot swap, the check under the lock
// is followed by a rename. newPath is cleared once nothing of this run is left under it.
TSwap SwapIntoPlace(std::string& newPath, const std::string& target, const TFileIdentity& expected,
                    const TDigest* content) {
  TReplaceLock lock;
  if (!lock.Take(target)) return errno == ENOENT ? TSwap::Changed : TSwap::Failed;
  if (!lock.Holds(expected, content) || IdentityAt(target) != expected) return TSwap::Changed;
  const std::optional<TFileIdentity> ours = IdentityAt(newPath);
  if (::renameat2(AT_FDCWD, newPath.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL) return TSwap::Failed;
    if (::rename(newPath.c_str(), target.c_str()) != 0) return TSwap::Failed;
    newPath.clear();
    return TSwap::Done;
  }
  const bool cameOut = IdentityAt(newPath) == expected;
  // Another program put its file there between the check and the swap: it goes back.
  if (!cameOut) ::renameat2(AT_FDCWD, newPath.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
  // Whatever is now under the new file's name is the old file or this run's own, else it is left.
  if (cameOut || SameFile(IdentityAt(newPath), ours)) ::unlink(newPath.c_str());
  newPath.clear();
  return cameOut ? TSwap::Done : TSwap::Changed;
}

// Puts the named new file where nothing stood at Open, and nothing may stand now.
TSwap MoveIntoPlace(std::string& newPath, const std::string& target) {
  if (::renameat2(AT_FDCWD, newPath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return TSwap::Changed;
    if (errno != EINVAL) return TSwap::Failed;
    if (IdentityAt(target)) return TSwap::Changed;
    if (::rename(newPath.c_str(), target.c_str()) != 0) return TSwap::Failed;
  }
  newPath.clear();
  return TSwap::Done;
}

}  // namespace

bool FileExists(const std::u16string& path) {
  struct stat info {};
  return ::stat(NativePath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TInputKind InputKindOf(const std::u16string& path) {
  struct stat info {};
  if (::stat(NativePath(path).c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return TInputKind::Missing;
    RecordFileFailure(TFileAction::Read, path, errno);
    return TInputKind::Unreachable;
  }
  if (S_ISDIR(info.st_mode)) return TInputKind::Missing;
  return S_ISREG(info.st_mode) ? TInputKind::Regular : TInputKind::NotAFile;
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
  return DecodeFileNameBytes(native);
}

std::uint32_t ResetFileAttributes(const std::u16string&) { return 0; }

void RestoreFileAttributes(const std::u16string&, std::uint32_t) {}

std::u16string ResolveLinks(const std::u16string& path) {
  char* resolved = ::realpath(NativePath(path).c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::u16string result = DecodeFileNameBytes(resolved);
  std::free(resolved);
  return result;
}

std::optional<TFileIdentity> GetFileIdentity(const std::u16string& path) {
  struct stat info {};
  if (::stat(NativePath(path).c_str(), &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

std::u16string CreateRunFolder(const std::u16string& parent) {
  std::string folder = NativePath(parent) + "kolvex-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return std::u16string();
  // Made under the user's umask; the folder must be the user's alone whatever that is.
  if (::chmod(folder.c_str(), 0700) != 0) {
    ::rmdir(folder.c_str());
    return std::u16string();
  }
  return DecodeFileNameBytes(folder + "/");
}

bool FileNameFits(const std::u16string&, std::u16string_view name) {
  return EncodeFileNameBytes(std::u16string(name)).size() <= NAME_MAX;
}

namespace {

// Removes everything inside the open folder (shown as its path, ending with the separator),
// subfolders with all in them; a link is removed as a link, so nothing outside the folder is
// ever touched. False when something stayed, which is recorded.
bool EmptyFolder(int folder, const std::u16string& shown) {
  std::vector<std::string> names;
  const int listed = ::dup(folder);
  DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
  if (dir == nullptr) {
    RecordFileFailure(TFileAction::Remove, shown, errno);
    if (listed >= 0) ::close(listed);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  bool emptied = true;
  for (const std::string& name : names) {
    if (::unlinkat(folder, name.c_str(), 0) == 0) continue;
    int error = errno;
    const std::u16string path = shown + DecodeFileNameBytes(name);
    TScopedFd sub(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.Valid()) {
      // A subfolder an editor left without write permission is still the run's own.
      (void)::fchmod(sub.Get(), 0700);
      if (!EmptyFolder(sub.Get(), path + u"/")) {
        emptied = false;
        continue;
      }
      if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0) continue;
      error = errno;
    }
    // The first thing that stays is told.
    if (emptied) RecordFileFailure(TFileAction::Remove, path, error);
    emptied = false;
  }
  return emptied;
}

}  // namespace

bool RemoveRunFolder(const std::u16string& folder) {
  std::string native = NativePath(folder);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  TScopedFd opened(::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const bool emptied = opened.Valid() && EmptyFolder(opened.Get(), folder);
  // A folder that is gone already is what is asked for.
  if (::rmdir(native.c_str()) == 0 || errno == ENOENT) return true;
  if (emptied || !opened.Valid()) RecordFileFailure(TFileAction::Remove, folder, errno);
  return false;
}

std::vector<TFolderEntry> ListFolder(const std::u16string& folder) {
  std::vector<TFolderEntry> entries;
  const std::string native = NativePath(folder);
  DIR* dir = ::opendir(native.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    const bool file =
        ::fstatat(::dirfd(dir), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    entries.push_back({DecodeFileNameBytes(name), file});
  }
  ::closedir(dir);
  return entries;
}

bool RemoveFile(const std::u16string& path) {
  return ::unlink(NativePath(path).c_str()) == 0 || RecordFileFailure(TFileAction::Remove, path, errno);
}

struct TInputFile::TOpenFile {
  TScopedFd Fd;
};

TInputFile::TInputFile() = default;
TInputFile::~TInputFile() = default;

bool TInputFile::Open(const std::u16string& path) {
  if (FFile) return false;
  FPath = path;
  if (FileFaultHits(TFileAction::Read, path)) return false;
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return RecordFileFailure(TFileAction::Read, path, errno);
  FFile = std::make_unique<TOpenFile>();
  FFile->Fd.Reset(fd);
  return true;
}

bool TInputFile::Size(std::uint64_t& size) const {
  struct stat info {};
  if (!FFile || ::fstat(FFile->Fd.Get(), &info) != 0) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool TInputFile::Identity(TFileIdentity& identity) const {
  struct stat info {};
  if (!FFile || ::fstat(FFile->Fd.Get(), &info) != 0) return false;
  identity = IdentityOf(info);
  return true;
}

bool TInputFile::Read(void* buffer, std::size_t count, std::size_t& read) {
  read = 0;
  if (!FFile) return false;
  ssize_t got;
  do {
    got = ::read(FFile->Fd.Get(), buffer, count);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return RecordFileFailure(TFileAction::Read, FPath, errno);
  read = static_cast<std::size_t>(got);
  FRead.Add(buffer, read);
  return true;
}

bool TInputFile::Close() {
  if (!FFile) return false;
  const int fd = FFile->Fd.Release();
  FFile.reset();
  if (FileFaultHits(TFileAction::Read, FPath)) {
    ::close(fd);
    return false;
  }
  return ::close(fd) == 0 || RecordFileFailure(TFileAction::Read, FPath, errno);
}

struct TReplacementFile::TState {
  TState() = default;
  TState(const TState&) = delete;
  TState& operator=(const TState&) = delete;
  // An uncommitted new file goes with its state.
  ~TState() {
    Fd.Reset();
    if (!TempPath.empty()) ::unlink(TempPath.c_str());
  }

  TScopedFd Fd;
  std::string Folder;
  std::string TempPath;  // empty while the new file has no name
  off_t Written = 0;
  off_t Started = 0;  // the disk was asked to start on the bytes before this
  std::optional<TFileIdentity> TargetAtOpen;
};

TReplacementFile::TReplacementFile(std::u16string target, TReplaceMode mode)
    : FTarget(std::move(target)), FMode(mode) {}

TReplacementFile::~TReplacementFile() = default;

bool TReplacementFile::Open() {
  if (FState != nullptr) return false;
  const std::string target = NativePath(FTarget);
  const std::optional<TFileIdentity> existing = IdentityAt(target);
  const TFileAction action = existing ? TFileAction::Replace : TFileAction::Create;
  if (FileFaultHits(action, FTarget)) return false;
  if (existing && FMode == TReplaceMode::NewPrivateFile) return RecordFileFailure(action, FTarget, EEXIST);
  if (!MayReplace(target)) return RecordFileFailure(TFileAction::Replace, FTarget, errno);
  FState = std::make_unique<TState>();
  TState& state = *FState;
  state.Folder = FolderOf(target);
  state.TargetAtOpen = existing;
  state.Fd.Reset(CreateNewFile(state.Folder, state.TempPath));
  // The target stands in its folder, so a folder that says it is missing takes no new files
  // (a file system of the kernel's, such as /proc).
  if (!state.Fd.Valid())
    return RecordFileFailure(action, FTarget, errno,
                             existing && errno == ENOENT ? TFileCause::NoNewFiles : TFileCause::None);
  TakeOverOwner(state.Fd.Get(), target, FMode);
  if (FMode == TReplaceMode::KeepPermissions && !TakeOverAttributes(state.Fd.Get(), target, FTarget))
    return RecordFileFailure(action, FTarget, errno, TFileCause::AttributesNotKept);
  if (!TakeOverMode(state.Fd.Get(), target, FMode)) return RecordFileFailure(action, FTarget, errno);
  return true;
}

bool TReplacementFile::Write(const void* data, std::size_t count) {
  if (!FState || !FState->Fd.Valid() || FileFaultHits(TFileAction::Write, FTarget)) return false;
  if (!WriteAll(FState->Fd.Get(), std::string_view(static_cast<const char*>(data), count)))
    return RecordFileFailure(TFileAction::Write, FTarget, errno);
  FWritten.Add(data, count);
  FState->Written += static_cast<off_t>(count);
  // The disk starts on what was written while the rest is still being made, so that the flush
  // at the commit has less to wait for; a few MiB at a time, as smaller requests cost more than
  // they save. Only a hint: that flush tells of any failure.
  constexpr off_t kStartEvery = off_t{4} << 20;
  if (FState->Written - FState->Started >= kStartEvery) {
    ::sync_file_range(FState->Fd.Get(), FState->Started, FState->Written - FState->Started,
                      SYNC_FILE_RANGE_WRITE);
    FState->Started = FState->Written;
  }
  return true;
}

// Flushes, names (where the new file has no name yet), closes and renames; the first step that
// fails tells why.
void TReplacementFile::RequireTarget(const TFileIdentity& identity, const TDigest& content) {
  FRequired = identity;
  FRequiredContent = content;
}

bool TReplacementFile::Commit() {
  FTargetChanged = false;
  if (!FState || !FState->Fd.Valid()) return false;
  bool done = !FileFaultHits(TFileAction::Write, FTarget);
  if (done && ::fsync(FState->Fd.Get()) != 0) done = RecordFileFailure(TFileAction::Write, FTarget, errno);
  if (done && FState->TempPath.empty() && !LinkNewFile(FState->Fd.Get(), FState->Folder, FState->TempPath))
    done = RecordFileFailure(TFileAction::Write, FTarget, errno);
  const int fd = FState->Fd.Release();
  if (FileFaultHits(TFileAction::Write, FTarget)) {
    ::close(fd);
    done = false;
  } else if (::close(fd) != 0 && done) {
    done = RecordFileFailure(TFileAction::Write, FTarget, errno);
  }
  const std::string target = NativePath(FTarget);
  if (done && FileFaultHits(TFileAction::Replace, FTarget)) done = false;
  if (done) {
    const std::optional<TFileIdentity> expected = FRequired ? FRequired : FState->TargetAtOpen;
    const TDigest* content = FRequired ? &FRequiredContent : nullptr;
    const TSwap swap = expected ? SwapIntoPlace(FState->TempPath, target, *expected, content)
                                : MoveIntoPlace(FState->TempPath, target);
    // A target that is not the file it must be is told by the caller, which knows what it read.
    FTargetChanged = swap == TSwap::Changed;
    if (swap == TSwap::Failed) RecordFileFailure(TFileAction::Replace, FTarget, errno);
    done = swap == TSwap::Done;
  }
  if (!done && !FState->TempPath.empty()) ::unlink(FState->TempPath.c_str());
  FState->TempPath.clear();
  if (done) SyncFolder(FState->Folder);
  return done;
}

TFileCause FileCauseOf(std::int32_t code) {
  switch (code) {
    case ENOSPC:
      return TFileCause::NoSpace;
    case EDQUOT:
      return TFileCause::QuotaExceeded;
    case EROFS:
      return TFileCause::ReadOnlyFileSystem;
    case EACCES:
    case EPERM:
    case EWOULDBLOCK:  // another run still held the file's lock when this one gave up waiting
      return TFileCause::AccessDenied;
    case ENAMETOOLONG:
      return TFileCause::NameTooLong;
    case ENOENT:
    case ENOTDIR:
      return TFileCause::NotFound;
    default:
      return TFileCause::Other;
  }
}

std::int32_t DeviceErrorCode() { return EIO; }

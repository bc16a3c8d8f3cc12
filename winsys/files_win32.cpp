#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conlib/secret.h"
#include "conlib/win32.h"
#include "winsys/files.h"
#include "winsys/files_seam.h"

namespace {

// The folder part of path with its separator, or empty text for the current folder.
std::u16string FolderOf(const std::u16string& path) {
  const std::size_t cut = path.find_last_of(u"\\/:");
  return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1);
}

std::u16string HexText(DWORD value) {
  std::u16string text;
  for (int shift = 28; shift >= 0; shift -= 4) text += u"0123456789abcdef"[(value >> shift) & 15];
  return text;
}

constexpr char16_t kReplacementPrefix[] = u".kolvex-";

// The code of a full disk quota, which MinGW's headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;

// Creates a file of a name that nobody else uses, in the target's folder, open for deleting
// and renaming through its handle.
HANDLE CreateUniqueFile(const std::u16string& folder, std::u16string& name) {
  static DWORD counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = folder + kReplacementPrefix + HexText(::GetCurrentProcessId()) + u"-" + HexText(++counter);
    const HANDLE handle =
        ::CreateFileW(WidePath(name), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER, 0,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

// While set, the system removes the file when its last handle closes, also when the process
// dies; so an unfinished new file never outlives its run.
bool SetRemovedOnClose(HANDLE file, bool removed) {
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = removed ? TRUE : FALSE;
  return ::SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) != 0;
}

// Opens an existing target so that nobody else can write, rename or delete it until the guard
// closes, while the guard itself may rename and delete it. Another run's guard is waited for a
// moment (a run checking before its prompts holds one only that long); fails when someone holds
// the target open for writing or deleting beyond that. A missing target needs no guard.
bool GuardTarget(const std::u16string& target, TScopedHandle& guard) {
  constexpr DWORD kPatienceMs = 3000;
  const DWORD start = ::GetTickCount();
  for (;;) {
    guard.Reset(::CreateFileW(WidePath(target), GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (guard.Valid()) return true;
    const DWORD error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION || ::GetTickCount() - start > kPatienceMs)
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    ::Sleep(10);
  }
}

// The digest of the open file's bytes from its start, read through handle; empty when they
// cannot be read. The buffer may hold plain text, so it is wiped.
std::optional<TDigest> DigestOfOpenFile(HANDLE handle) {
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) return std::nullopt;
  std::vector<unsigned char> buffer(std::size_t{1} << 20);
  TDigester digester;
  bool read = true;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      read = false;
      break;
    }
    if (got == 0) break;
    digester.Add(buffer.data(), got);
  }
  WipeMemory(buffer.data(), buffer.size());
  if (!read) return std::nullopt;
  return digester.Result();
}

// Renames an open file within its volume; with replace, over an existing file (which must not
// be open anywhere).
bool RenameOpenFile(HANDLE file, const std::u16string& target, bool replace) {
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::copy(target.begin(), target.end(), reinterpret_cast<char16_t*>(info->FileName));
  return ::SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

// Renames the guarded file to a new name in folder, out of the way of its replacement.
bool MoveAside(HANDLE guard, const std::u16string& folder) {
  static DWORD counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::u16string name =
        folder + kReplacementPrefix + HexText(::GetCurrentProcessId()) + u"-old-" + HexText(++counter);
    if (RenameOpenFile(guard, name, false)) return true;
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

// Removes the guarded old file through its guard, read-only or not.
void RemoveGuarded(HANDLE guard) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  ::SetFileInformationByHandle(guard, FileBasicInfo, &basic, sizeof basic);
  SetRemovedOnClose(guard, true);
}

// Gives the new file the target's access rights, which a rename would otherwise leave to the
// new file's folder: its DACL, and its owner and group where the process may set them. Set
// through the open handle, as the file is already marked for removal and cannot be opened again.
bool TakeOverSecurity(const std::u16string& target, HANDLE file) {
  const auto copy = [&](SECURITY_INFORMATION part) {
    DWORD size = 0;
    ::GetFileSecurityW(WidePath(target), part, nullptr, 0, &size);
    if (size == 0) return ::GetLastError() == ERROR_NOT_SUPPORTED;  // a file system without rights
    std::vector<BYTE> descriptor(size);
    return ::GetFileSecurityW(WidePath(target), part, descriptor.data(), size, &size) &&
           ::SetKernelObjectSecurity(file, part, descriptor.data());
  };
  if (!copy(DACL_SECURITY_INFORMATION)) return false;
  copy(OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION);
  return true;
}

// Opens path (a folder too) for asking about it alone, links followed.
HANDLE OpenForQuery(const std::u16string& path) {
  return ::CreateFileW(WidePath(path), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// "\\?\C:\x" gives "C:\x" and "\\?\UNC\server\x" gives "\\server\x".
std::u16string WithoutLongPrefix(const std::u16string& path) {
  if (path.starts_with(u"\\\\?\\UNC\\")) {
    std::u16string shared = path.substr(6);  // "C\server\x", whose "C" becomes a "\"
    shared[0] = u'\\';
    return shared;
  }
  if (path.starts_with(u"\\\\?\\")) return path.substr(4);
  return path;
}

// Leaves the last error telling why it failed; a write that takes nothing means a full device.
bool WriteAll(HANDLE handle, const unsigned char* data, std::size_t count) {
  while (count > 0) {
    const DWORD chunk = count > 0x100000 ? 0x100000 : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!::WriteFile(handle, data, chunk, &written, nullptr)) return false;
    if (written == 0) {
      ::SetLastError(ERROR_HANDLE_DISK_FULL);
      return false;
    }
    data += written;
    count -= written;
  }
  return true;
}

}  // namespace

bool FileExists(const std::u16string& path) {
  const DWORD attributes = ::GetFileAttributesW(WidePath(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

TInputKind InputKindOf(const std::u16string& path) {
  // The system's names of devices are never opened: a port may answer an open by waiting.
  if (path.starts_with(u"\\\\.\\") || path.starts_with(u"\\\\?\\GLOBALROOT")) return TInputKind::NotAFile;
  const DWORD attributes = ::GetFileAttributesW(WidePath(path));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return TInputKind::Missing;
    RecordFileFailure(TFileAction::Read, path, static_cast<std::int32_t>(code));
    return TInputKind::Unreachable;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return TInputKind::Missing;
  TScopedHandle file(OpenForQuery(path));
  if (file.Valid() && ::GetFileType(file.Get()) != FILE_TYPE_DISK) return TInputKind::NotAFile;
  return TInputKind::Regular;
}

std::u16string GetFullPath(const std::u16string& path) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(WidePath(path), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return path;
    if (length < buffer.size())
      return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), length);
    buffer.resize(length + 1);
  }
}

std::uint32_t ResetFileAttributes(const std::u16string& path) {
  const DWORD attributes = ::GetFileAttributesW(WidePath(path));
  ::SetFileAttributesW(WidePath(path), 0);
  return attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
}

void RestoreFileAttributes(const std::u16string& path, std::uint32_t attributes) {
  if (attributes == 0) return;
  const DWORD now = ::GetFileAttributesW(WidePath(path));
  if (now == INVALID_FILE_ATTRIBUTES) return;
  const DWORD restored = attributes | (now & FILE_ATTRIBUTE_ARCHIVE);
  // Read-only comes last: where the others are kept beside the file's mode bits (Wine), a file
  // that is read-only already no longer takes them from an ordinary user.
  ::SetFileAttributesW(WidePath(path), restored & ~FILE_ATTRIBUTE_READONLY);
  if ((restored & FILE_ATTRIBUTE_READONLY) != 0) ::SetFileAttributesW(WidePath(path), restored);
}

bool RemoveFile(const std::u16string& path) {
  return ::DeleteFileW(WidePath(path)) || RecordFileFailure(TFileAction::Remove, path, ::GetLastError());
}

std::u16string ResolveLinks(const std::u16string& path) {
  TScopedHandle file(OpenForQuery(path));
  if (!file.Valid()) return path;
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return path;
    if (length < buffer.size()) return WithoutLongPrefix(FromWide(buffer.data(), length));
    buffer.resize(length + 1);
  }
}

// Size, last-write time, volume serial, file index and link count of an open file.
static bool IdentityOfHandle(HANDLE file, TFileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return false;
  identity.Size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity.LastWriteTime =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                info.ftLastWriteTime.dwLowDateTime);
  identity.Volume = info.dwVolumeSerialNumber;
  identity.FileId = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.LinkCount = info.nNumberOfLinks;
  return true;
}

std::optional<TFileIdentity> GetFileIdentity(const std::u16string& path) {
  TScopedHandle file(OpenForQuery(path));
  TFileIdentity identity;
  if (!file.Valid() || !IdentityOfHandle(file.Get(), identity)) return std::nullopt;
  return identity;
}

// The folder inherits the user's temporary folder's protection; CreateDirectoryW fails for a
// name that exists, so nothing planted there beforehand is ever used.
std::u16string CreateRunFolder(const std::u16string& parent) {
  static DWORD counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::u16string folder =
        parent + u"kolvex-" + HexText(::GetCurrentProcessId()) + u"-" + HexText(::GetTickCount() + ++counter);
    if (::CreateDirectoryW(WidePath(folder), nullptr)) return folder + u"\\";
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return std::u16string();
}

bool FileNameFits(const std::u16string& folder, std::u16string_view name) {
  constexpr std::size_t kNameLimit = 255;
  constexpr std::size_t kPathLimit = MAX_PATH - 1;  // without the terminating zero
  return name.size() <= kNameLimit && folder.size() + name.size() <= kPathLimit;
}

// Removes everything inside folder (a path ending with the separator), subfolders with all in
// them. A reparse point (a link or junction to a folder) is removed itself, never entered, so
// nothing outside the folder is touched. False when something stayed; the first thing that
// stayed is recorded.
static bool EmptyFolder(const std::u16string& folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(WidePath(folder + u"*"), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || RecordFileFailure(TFileAction::Remove, folder, error);
  }
  bool emptied = true;
  // Records the failure of what stays, unless something stayed before.
  const auto stays = [&emptied](const std::u16string& path) {
    if (emptied) RecordFileFailure(TFileAction::Remove, path, ::GetLastError());
    emptied = false;
  };
  do {
    const std::u16string name = FromWide(found.cFileName);
    if (name == u"." || name == u"..") continue;
    const std::u16string path = folder + name;
    const DWORD attributes = found.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      ::SetFileAttributesW(WidePath(path), FILE_ATTRIBUTE_NORMAL);
      if (!::DeleteFileW(WidePath(path))) stays(path);
      continue;
    }
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!link) {
      ::SetFileAttributesW(WidePath(path), FILE_ATTRIBUTE_DIRECTORY);
      if (!EmptyFolder(path + u"\\")) emptied = false;
    }
    if (!::RemoveDirectoryW(WidePath(path))) stays(path);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return emptied;
}

std::vector<TFolderEntry> ListFolder(const std::u16string& folder) {
  std::vector<TFolderEntry> entries;
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(WidePath(folder + u"*"), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::u16string name = FromWide(found.cFileName);
    if (name == u"." || name == u"..") continue;
    constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    entries.push_back({name, (found.dwFileAttributes & kNotPlain) == 0});
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return entries;
}

bool RemoveRunFolder(const std::u16string& folder) {
  const bool emptied = EmptyFolder(folder);
  if (::RemoveDirectoryW(WidePath(folder))) return true;
  const DWORD error = ::GetLastError();
  // A folder that is gone already is what is asked for.
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
  if (emptied) RecordFileFailure(TFileAction::Remove, folder, error);
  return false;
}

struct TInputFile::TOpenFile {
  TScopedHandle File;
};

TInputFile::TInputFile() = default;
TInputFile::~TInputFile() = default;

bool TInputFile::Open(const std::u16string& path) {
  if (FFile) return false;
  FPath = path;
  if (FileFaultHits(TFileAction::Read, path)) return false;
  // Sharing deletion lets another run's guard (which may rename the file away) coexist with the
  // reading; what was read is told by the handle's identity, not the name.
  const HANDLE handle = ::CreateFileW(WidePath(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return RecordFileFailure(TFileAction::Read, path, ::GetLastError());
  FFile = std::make_unique<TOpenFile>();
  FFile->File.Reset(handle);
  return true;
}

bool TInputFile::Size(std::uint64_t& size) const {
  LARGE_INTEGER value{};
  if (!FFile || !::GetFileSizeEx(FFile->File.Get(), &value)) return false;
  size = static_cast<std::uint64_t>(value.QuadPart);
  return true;
}

bool TInputFile::Identity(TFileIdentity& identity) const {
  return FFile && IdentityOfHandle(FFile->File.Get(), identity);
}

bool TInputFile::Read(void* buffer, std::size_t count, std::size_t& read) {
  read = 0;
  DWORD got = 0;
  const DWORD chunk = count > 0x100000 ? 0x100000 : static_cast<DWORD>(count);
  if (!FFile) return false;
  if (!::ReadFile(FFile->File.Get(), buffer, chunk, &got, nullptr))
    return RecordFileFailure(TFileAction::Read, FPath, ::GetLastError());
  read = got;
  FRead.Add(buffer, read);
  return true;
}

bool TInputFile::Close() {
  if (!FFile) return false;
  const HANDLE handle = FFile->File.Release();
  FFile.reset();
  if (FileFaultHits(TFileAction::Read, FPath)) {
    ::CloseHandle(handle);
    return false;
  }
  return ::CloseHandle(handle) || RecordFileFailure(TFileAction::Read, FPath, ::GetLastError());
}

struct TReplacementFile::TState {
  TState() = default;
  TState(const TState&) = delete;
  TState& operator=(const TState&) = delete;
  // An uncommitted new file goes with its state.
  ~TState() {
    if (File.Valid()) SetRemovedOnClose(File.Get(), true);
  }

  TScopedHandle Guard;
  TScopedHandle File;  // removed by the system when closed, until Commit
  std::optional<TFileIdentity> TargetAtOpen;
};

// The per-user folders the private files go to already keep others out, so both modes
// leave the new file's security to its folder.
TReplacementFile::TReplacementFile(std::u16string target, TReplaceMode mode)
    : FTarget(std::move(target)), FMode(mode) {}

TReplacementFile::~TReplacementFile() = default;

bool TReplacementFile::Open() {
  if (FState) return false;
  const std::optional<TFileIdentity> existing = GetFileIdentity(FTarget);
  const TFileAction action = existing ? TFileAction::Replace : TFileAction::Create;
  if (FileFaultHits(action, FTarget)) return false;
  if (existing && FMode == TReplaceMode::NewPrivateFile)
    return RecordFileFailure(action, FTarget, ERROR_FILE_EXISTS);
  auto state = std::make_unique<TState>();
  if (!GuardTarget(FTarget, state->Guard)) {
    return RecordFileFailure(TFileAction::Replace, FTarget, ::GetLastError());
  }
  TFileIdentity guarded;
  if (state->Guard.Valid() && IdentityOfHandle(state->Guard.Get(), guarded)) state->TargetAtOpen = guarded;
  std::u16string name;
  state->File.Reset(CreateUniqueFile(FolderOf(FTarget), name));
  if (!state->File.Valid()) {
    const DWORD error = ::GetLastError();
    return RecordFileFailure(action, FTarget, error);
  }
  if (!SetRemovedOnClose(state->File.Get(), true)) {
    const DWORD error = ::GetLastError();
    // Made by this run a moment ago and still held open by it alone.
    state->File.Reset();
    ::DeleteFileW(WidePath(name));
    return RecordFileFailure(action, FTarget, error);
  }
  FState = std::move(state);
  if (FMode == TReplaceMode::KeepPermissions && FState->Guard.Valid() &&
      !TakeOverSecurity(FTarget, FState->File.Get())) {
    return RecordFileFailure(action, FTarget, ::GetLastError(), TFileCause::AttributesNotKept);
  }
  return true;
}

bool TReplacementFile::Write(const void* data, std::size_t count) {
  if (!FState || !FState->File.Valid() || FileFaultHits(TFileAction::Write, FTarget)) return false;
  if (!WriteAll(FState->File.Get(), static_cast<const unsigned char*>(data), count))
    return RecordFileFailure(TFileAction::Write, FTarget, ::GetLastError());
  FWritten.Add(data, count);
  return true;
}

void TReplacementFile::RequireTarget(const TFileIdentity& identity, const TDigest& content) {
  FRequired = identity;
  FRequiredContent = content;
}

// The file stays open until it is in place: until then the system removes it if the process
// dies. Keeping it is the step where it stops being a throw-away file. The guard has kept the
// target as it was since Open, so what is checked here is what is replaced: the old file is
// moved aside through the guard, the new one takes the free name (never over a file that came
// meanwhile), and the old one goes.
bool TReplacementFile::Commit() {
  FTargetChanged = false;
  if (!FState || !FState->File.Valid()) return false;
  const auto commit = [this]() -> bool {
    const HANDLE file = FState->File.Get();
    const HANDLE guard = FState->Guard.Get();
    if (FileFaultHits(TFileAction::Write, FTarget)) return false;
    if (!::FlushFileBuffers(file)) return RecordFileFailure(TFileAction::Write, FTarget, ::GetLastError());
    // A target that is not the file it must be is told by the caller, which knows what it read.
    std::optional<TFileIdentity> now;
    TFileIdentity guarded;
    if (FState->Guard.Valid() && IdentityOfHandle(guard, guarded)) now = guarded;
    FTargetChanged = now != (FRequired ? FRequired : FState->TargetAtOpen);
    // The guard lets nobody write: the bytes read through it now are the bytes replaced.
    if (!FTargetChanged && FRequired && FState->Guard.Valid())
      FTargetChanged = DigestOfOpenFile(guard) != FRequiredContent;
    if (FTargetChanged) return false;
    if (FileFaultHits(TFileAction::Write, FTarget)) return false;
    if (!SetRemovedOnClose(file, false))
      return RecordFileFailure(TFileAction::Write, FTarget, ::GetLastError());
    if (FileFaultHits(TFileAction::Replace, FTarget)) {
      SetRemovedOnClose(file, true);
      return false;
    }
    if (FState->Guard.Valid() && !MoveAside(guard, FolderOf(FTarget))) {
      const DWORD error = ::GetLastError();
      SetRemovedOnClose(file, true);
      return RecordFileFailure(TFileAction::Replace, FTarget, error);
    }
    if (!RenameOpenFile(file, FTarget, false)) {
      const DWORD error = ::GetLastError();
      if (FState->Guard.Valid()) RenameOpenFile(guard, FTarget, false);
      SetRemovedOnClose(file, true);
      FTargetChanged = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
      return FTargetChanged ? false : RecordFileFailure(TFileAction::Replace, FTarget, error);
    }
    if (FState->Guard.Valid()) RemoveGuarded(guard);
    FState->File.Reset();
    return true;
  };
  const bool done = commit();
  // Whatever the outcome, the target is free again and an unplaced new file goes.
  FState.reset();
  return done;
}

TFileCause FileCauseOf(std::int32_t code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return TFileCause::NoSpace;
    case kDiskQuotaExceeded:
      return TFileCause::QuotaExceeded;
    case ERROR_WRITE_PROTECT:
      return TFileCause::ReadOnlyFileSystem;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
      return TFileCause::AccessDenied;
    case ERROR_FILENAME_EXCED_RANGE:
      return TFileCause::NameTooLong;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return TFileCause::NotFound;
    default:
      return TFileCause::Other;
  }
}

std::int32_t DeviceErrorCode() { return ERROR_IO_DEVICE; }

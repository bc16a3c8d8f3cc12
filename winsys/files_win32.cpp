#include <string>
#include <vector>

#include "winsys/files.h"
#include "winsys/files_seam.h"
#include "winsys/win32.h"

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

// Creates a file of a name that nobody else uses, in the target's folder.
HANDLE CreateUniqueFile(const std::u16string& folder, std::u16string& name) {
  static DWORD counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = folder + u".kolvex-" + HexText(::GetCurrentProcessId()) + u"-" + HexText(++counter);
    const HANDLE handle =
        ::CreateFileW(WidePath(name), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

// Opens an existing target so that nobody can write it meanwhile. Fails when someone already
// holds it open for writing; a missing target needs no guard.
bool GuardTarget(const std::u16string& target, TScopedHandle& guard) {
  guard.Reset(::CreateFileW(WidePath(target), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (guard.Valid()) return true;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool WriteAll(HANDLE handle, const unsigned char* data, std::size_t count) {
  while (count > 0) {
    const DWORD chunk = count > 0x100000 ? 0x100000 : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!::WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return false;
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

void ResetFileAttributes(const std::u16string& path) { ::SetFileAttributesW(WidePath(path), 0); }

bool RemoveFile(const std::u16string& path) { return ::DeleteFileW(WidePath(path)) != 0; }

std::optional<std::int64_t> GetLastWriteTime(const std::u16string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(WidePath(path), GetFileExInfoStandard, &data)) return std::nullopt;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                   data.ftLastWriteTime.dwLowDateTime);
}

TInputFile::~TInputFile() {
  if (FHandle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(FHandle));
}

bool TInputFile::Open(const std::u16string& path) {
  if (FHandle != -1 || FileFaultHits()) return false;
  const HANDLE handle = ::CreateFileW(WidePath(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  FHandle = reinterpret_cast<std::intptr_t>(handle);
  return handle != INVALID_HANDLE_VALUE;
}

bool TInputFile::Size(std::uint64_t& size) const {
  LARGE_INTEGER value{};
  if (FHandle == -1 || !::GetFileSizeEx(reinterpret_cast<HANDLE>(FHandle), &value)) return false;
  size = static_cast<std::uint64_t>(value.QuadPart);
  return true;
}

bool TInputFile::Identity(TFileIdentity& identity) const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (FHandle == -1 || !::GetFileInformationByHandle(reinterpret_cast<HANDLE>(FHandle), &info)) return false;
  identity.Size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity.LastWriteTime = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime);
  identity.Volume = info.dwVolumeSerialNumber;
  identity.FileId = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.LinkCount = info.nNumberOfLinks;
  return true;
}

bool TInputFile::Read(void* buffer, std::size_t count, std::size_t& read) {
  read = 0;
  DWORD got = 0;
  const DWORD chunk = count > 0x100000 ? 0x100000 : static_cast<DWORD>(count);
  if (FHandle == -1 || !::ReadFile(reinterpret_cast<HANDLE>(FHandle), buffer, chunk, &got, nullptr))
    return false;
  read = got;
  return true;
}

bool TInputFile::Close() {
  if (FHandle == -1) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(FHandle);
  FHandle = -1;
  const bool faulted = FileFaultHits();
  return ::CloseHandle(handle) && !faulted;
}

struct TReplacementFile::TState {
  TScopedHandle Guard;
  TScopedHandle File;
  std::u16string TempPath;
};

// The per-user folders the private files go to already keep others out, so both modes
// leave the new file's security to its folder.
TReplacementFile::TReplacementFile(std::u16string target, TReplaceMode mode)
    : FTarget(std::move(target)), FMode(mode) {}

TReplacementFile::~TReplacementFile() {
  if (FState == nullptr) return;
  FState->File.Reset();
  ::DeleteFileW(WidePath(FState->TempPath));
  delete FState;
}

bool TReplacementFile::Open() {
  if (FState != nullptr || FileFaultHits()) return false;
  auto state = new TState;
  if (!GuardTarget(FTarget, state->Guard)) {
    delete state;
    return false;
  }
  state->File.Reset(CreateUniqueFile(FolderOf(FTarget), state->TempPath));
  if (!state->File.Valid()) {
    delete state;
    return false;
  }
  FState = state;
  return true;
}

bool TReplacementFile::Write(const void* data, std::size_t count) {
  if (FState == nullptr || !FState->File.Valid() || FileFaultHits()) return false;
  return WriteAll(FState->File.Get(), static_cast<const unsigned char*>(data), count);
}

bool TReplacementFile::Commit() {
  if (FState == nullptr || !FState->File.Valid()) return false;
  const bool flushed = !FileFaultHits() && ::FlushFileBuffers(FState->File.Get());
  const bool closeFaulted = FileFaultHits();
  const bool closed = ::CloseHandle(FState->File.Release()) && !closeFaulted;
  if (!flushed || !closed || FileFaultHits()) return false;
  // A replace needs the target closed and free of the read-only attribute.
  FState->Guard.Reset();
  ::SetFileAttributesW(WidePath(FTarget), FILE_ATTRIBUTE_NORMAL);
  if (!::MoveFileExW(WidePath(FState->TempPath), WidePath(FTarget),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return false;
  }
  delete FState;
  FState = nullptr;
  return true;
}

/*
 * Gives a test its own folder under the system's temporary directory, and file operations to use
 * there. ChangeInPlaceKeepingIdentity notes the file's identity, alters one byte and puts the
 * noted write time back through SetLastWriteTime, which has a Windows and a POSIX branch.
 * CodeOfCause inverts FileCauseOf by trial.
 */
#include "tests/support/scratch.h"

#ifdef _WIN32
#include "conlib/win32.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

TScratchFolder::TScratchFolder() {
  std::random_device random;
  FPath = std::filesystem::temp_directory_path() / ("kvx-test-" + std::to_string(random()));
  std::filesystem::create_directories(FPath);
}

TScratchFolder::~TScratchFolder() {
  // With an error_code a failed removal is not thrown, which in a destructor would end the
  // process.
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

std::u16string TScratchFolder::Text(const std::u16string& name) const {
  return (name.empty() ? FPath : FPath / name).u16string();
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void TScratchTest::WriteBytes(const std::string& name, const std::string& bytes) const {
  std::ofstream(PathOf(name), std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> TScratchTest::FolderNames() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(FScratch.Path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

bool SetLastWriteTime(const std::filesystem::path& path, std::int64_t ticks) {
#ifdef _WIN32
  const HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
  const bool set = ::SetFileTime(file, nullptr, nullptr, &time) != 0;
  ::CloseHandle(file);
  return set;
#else
  // Ticks are nanoseconds here: 1500000000 becomes 1 s and 500000000 ns. UTIME_OMIT leaves the
  // access time alone.
  const timespec times[2] = {{0, UTIME_OMIT}, {ticks / 1000000000, ticks % 1000000000}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
#endif
}

}  // namespace

bool ChangeInPlaceKeepingIdentity(const std::filesystem::path& path) {
  const std::optional<TFileIdentity> before = GetFileIdentity(path.u16string());
  if (!before || before->Size == 0) return false;
  {
    // The block closes the stream, so the buffered byte is written before the time is set; written
    // later, it would move the time again.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const auto middle = static_cast<std::streamoff>(before->Size / 2);
    file.seekg(middle);
    const char byte = static_cast<char>(file.get() ^ 0x20);
    // Reading moved the position past the byte, so it is set back: of 5 bytes, the one at offset 2
    // is replaced.
    file.seekp(middle);
    file.put(byte);
    if (!file) return false;
  }
  return SetLastWriteTime(path, before->LastWriteTime) && GetFileIdentity(path.u16string()) == before;
}

std::int32_t CodeOfCause(TFileCause cause) {
  // Codes are tried upward, so the lowest match wins; without one the test fails and 0 is
  // returned.
  for (std::int32_t code = 1; code < 5000; ++code) {
    if (FileCauseOf(code) == cause) return code;
  }
  ADD_FAILURE() << "no system code stands for this cause";
  return 0;
}

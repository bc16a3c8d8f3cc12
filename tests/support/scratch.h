#pragma once
// Small fixtures of the tests: a scratch folder and a bounded wait for an outcome.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "winsys/files.h"

// A fresh folder for one test, removed with everything in it at the end.
class TScratchFolder {
 public:
  TScratchFolder();
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  ~TScratchFolder();
  // The native path of name inside the folder; the folder itself for an empty name.
  std::u16string Text(const std::u16string& name = u"") const;
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

// The whole file; empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);

// Looks every 20 ms until ready() holds, giving up after 30 s; returns its last answer.
// Tests assert on that answer, never on how long it took.
template <typename TReady>
bool WaitUntil(TReady ready) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Changes the byte in the middle of the file in place (its letter case) and gives the file its
// last-write time back, as a change within one tick of a coarse clock leaves it: true when the
// file's identity is then what it was.
bool ChangeInPlaceKeepingIdentity(const std::filesystem::path& path);

// A system error code of this platform that stands for cause, for the fault seam.
std::int32_t CodeOfCause(TFileCause cause);

// A scratch folder for each test of a suite, with small file helpers by name.
class TScratchTest : public ::testing::Test {
 protected:
  std::filesystem::path PathOf(const std::string& name) const { return FScratch.Path() / name; }
  std::u16string TextPath(const std::string& name) const { return PathOf(name).u16string(); }
  void WriteBytes(const std::string& name, const std::string& bytes) const;
  std::string ReadBytes(const std::string& name) const { return ::ReadBytes(PathOf(name)); }
  // The names in the folder, sorted, to see that no temporary file stayed behind.
  std::vector<std::string> FolderNames() const;

  TScratchFolder FScratch;
};

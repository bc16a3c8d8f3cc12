#pragma once
// Small fixtures of the tests: a scratch folder and a bounded wait for an outcome.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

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

/*
 * SetUp makes the folder that the helpers resolve names against, and TearDown removes it with its
 * contents, so a derived fixture that overrides either must call it too.
 */
#pragma once
// A fresh folder per test, removed afterwards, and small file helpers for tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

class TScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps tests running side by side out of each other's folders.
    FFolder = std::filesystem::temp_directory_path() / ("kvx-test-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(FFolder);
  }
  void TearDown() override {
    // Given an error code, remove_all reports a failure there instead of throwing.
    std::error_code ignored;
    std::filesystem::remove_all(FFolder, ignored);
  }

  std::filesystem::path PathOf(const std::string& name) const { return FFolder / name; }
  std::u16string TextPath(const std::string& name) const { return PathOf(name).u16string(); }

  void WriteBytes(const std::string& name, const std::string& bytes) const {
    std::ofstream(PathOf(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string ReadBytes(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    // A file that cannot be opened reads as empty.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The names in the folder, to see that no temporary file stayed behind.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FFolder)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path FFolder;
};

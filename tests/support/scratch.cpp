#include "tests/support/scratch.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

TScratchFolder::TScratchFolder() {
  std::random_device random;
  FPath = std::filesystem::temp_directory_path() / ("kvx-test-" + std::to_string(random()));
  std::filesystem::create_directories(FPath);
}

TScratchFolder::~TScratchFolder() {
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

std::int32_t CodeOfCause(TFileCause cause) {
  for (std::int32_t code = 1; code < 5000; ++code) {
    if (FileCauseOf(code) == cause) return code;
  }
  ADD_FAILURE() << "no system code stands for this cause";
  return 0;
}

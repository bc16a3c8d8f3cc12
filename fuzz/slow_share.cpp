#include "slow_share.h"

#include <filesystem>
#include <functional>
#include <string_view>

namespace {

constexpr std::size_t kShare = 16;

bool replay = false;

}  // namespace

// libFuzzer's hook before the first input: a file among the arguments means a replay.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    std::error_code error;
    if ((*argv)[i][0] != '-' && std::filesystem::is_regular_file((*argv)[i], error)) replay = true;
  }
  return 0;
}

bool IsReplay() { return replay; }

bool RunsSlowChecks(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  return replay || std::hash<std::string_view>()(bytes) % kShare == 0;
}

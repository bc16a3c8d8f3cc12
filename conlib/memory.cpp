#include "conlib/memory.h"

#include <algorithm>
#include <system_error>

#include "conlib/parallel.h"

namespace {

// Pages are made present in steps of this size, and at most this far ahead of the filling.
constexpr std::size_t kStep = std::size_t{2} << 20;
constexpr std::size_t kLead = std::size_t{8} << 20;
// Smaller buffers are filled before a thread would have done much.
constexpr std::size_t kWorthAThread = std::size_t{4} << 20;

// Below this, a buffer is not worth a request of its own.
constexpr std::size_t kWorthPopulating = std::size_t{2} << 20;

}  // namespace

void PrepareLargeBuffer(void* data, std::size_t bytes) {
  AdviseLargeBuffer(data, bytes);
  if (bytes < kWorthPopulating) return;
  ForEachRange(bytes, kStep * 2, [data](std::size_t begin, std::size_t end) {
    PopulateMemory(static_cast<char*>(data) + begin, end - begin);
  });
}

TPrefaulter::TPrefaulter(void* data, std::size_t bytes) : FData(static_cast<char*>(data)), FBytes(bytes) {
  if (bytes < kWorthAThread || std::thread::hardware_concurrency() < 2) return;
  try {
    FThread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // Without the thread, the filling thread takes the page faults itself.
  }
}

TPrefaulter::~TPrefaulter() {
  if (!FThread.joinable()) return;
  {
    const std::lock_guard lock(FMutex);
    FStop = true;
  }
  FProgress.notify_one();
  FThread.join();
}

void TPrefaulter::FilledUpTo(std::size_t filled) {
  if (!FThread.joinable()) return;
  {
    const std::lock_guard lock(FMutex);
    FFilled = filled;
  }
  FProgress.notify_one();
}

void TPrefaulter::Run() {
  for (std::size_t done = 0; done < FBytes;) {
    std::size_t filled;
    {
      std::unique_lock lock(FMutex);
      FProgress.wait(lock, [&] { return FStop || done < FFilled + kLead; });
      if (FStop) return;
      filled = FFilled;
    }
    const std::size_t start = std::max(done, filled);
    if (start >= FBytes) return;
    const std::size_t size = std::min(kStep, FBytes - start);
    if (!PopulateMemory(FData + start, size)) return;
    done = start + size;
  }
}

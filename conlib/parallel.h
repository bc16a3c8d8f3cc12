#pragma once
// Work on every core for the large texts: a task run on several threads at once.

#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// The threads worth starting for work of the given number of pieces: one per core, never
// more than pieces, at least one.
std::size_t ThreadCount(std::size_t pieces);

// Runs task on the calling thread and on up to count - 1 more, and returns when all are done.
// The first exception of any of them is thrown here. Threads that cannot be started leave
// the work to the others.
template <typename TTask>
void RunOnThreads(std::size_t count, TTask task) {
  std::mutex mutex;
  std::exception_ptr failure;
  auto guarded = [&] {
    try {
      task();
    } catch (...) {
      const std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    helpers.reserve(count);
    try {
      while (helpers.size() + 1 < count) helpers.emplace_back(guarded);
    } catch (const std::system_error&) {
    }
    guarded();
  }
  if (failure) std::rethrow_exception(failure);
}

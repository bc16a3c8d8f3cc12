#pragma once
// Work on every core for the large texts: a task run on several threads at once.

#include <atomic>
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

// Runs work(i, state) for every i below count, spread over the cores; each i once, in no set
// order. Every thread makes one TState and keeps it for all the indexes it takes.
template <typename TState, typename TWork>
void ForEachIndexWith(std::size_t count, TWork work) {
  std::atomic<std::size_t> next{0};
  RunOnThreads(ThreadCount(count), [&] {
    TState state;
    for (std::size_t i = next++; i < count; i = next++) work(i, state);
  });
}

// Runs work(i) for every i below count, spread over the cores; each i once, in no set order.
template <typename TWork>
void ForEachIndex(std::size_t count, TWork work) {
  struct TNoState {};
  ForEachIndexWith<TNoState>(count, [&](std::size_t i, TNoState&) { work(i); });
}

// Runs work(begin, end) on ranges that together make [0, size), one range per core, each of
// at least minimum elements; below twice that, the whole at once on the calling thread.
template <typename TWork>
void ForEachRange(std::size_t size, std::size_t minimum, TWork work) {
  const std::size_t count = ThreadCount(size / minimum);
  ForEachIndex(
      count, [&](std::size_t i) { work(size / count * i, i + 1 == count ? size : size / count * (i + 1)); });
}

#pragma once
// Work on every core for the large texts: a task run on several threads at once.

#include <atomic>
#include <condition_variable>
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

// Runs make(i, state) for every i below count, spread over the cores, and use(i, state) in the
// order of i, each as soon as the one before it is used, on the thread that made it: so that
// using one piece of work overlaps making the next, and a thread's state serves its next index
// only when its use is done. Every thread makes one TState and keeps it for all its indexes.
// False when a make or use failed (returned false or threw); the indexes after it are then
// neither made nor used.
template <typename TState, typename TMake, typename TUse>
bool ForEachInOrder(std::size_t count, TMake make, TUse use) {
  std::atomic<bool> failed{false};
  const auto attempt = [&](auto step) {
    try {
      if (!failed && !step()) failed = true;
    } catch (...) {
      failed = true;
    }
  };
  std::mutex mutex;
  std::condition_variable turnCame;
  std::size_t turn = 0;
  ForEachIndexWith<TState>(count, [&](std::size_t i, TState& state) {
    attempt([&] { return make(i, state); });
    std::unique_lock lock(mutex);
    turnCame.wait(lock, [&] { return turn == i; });
    attempt([&] { return use(i, state); });
    ++turn;
    turnCame.notify_all();
  });
  return !failed;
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

#pragma once
// Room for the large texts and streams of a run: texts of a hundred megabytes take their
// memory in one go, and how the system backs it decides much of the time a run takes.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

// Tells the system that the memory at data is about to be filled whole, so that it backs it
// with large pages where it can: one page fault for 2 MiB instead of one per 4 KiB. Changes
// nothing that the program can see.
void AdviseLargeBuffer(void* data, std::size_t bytes);

// Called once, before any thread starts: sets the heap up for the large buffers of a run. All
// threads share one heap, which serves buffers of up to 32 MiB and keeps what they free for
// the next. Memory a run frees is then found again already present: on some systems, touching
// fresh memory takes longer than filling it.
void PrepareHeapForLargeBuffers();

// Makes the pages of data present, as the first write to each would; false where the system
// cannot do that on request.
bool PopulateMemory(void* data, std::size_t bytes);

// Advises the large buffer at data, about to be filled whole, and makes its pages present at
// once, on every core: a request for many pages costs a fraction of the page faults the filling
// would take one by one.
void PrepareLargeBuffer(void* data, std::size_t bytes);

// Reserves room for count elements in a string or vector that is about to be filled whole.
template <typename TBuffer>
void ReserveLarge(TBuffer& buffer, std::size_t count) {
  buffer.reserve(count);
  PrepareLargeBuffer(buffer.data(), buffer.capacity() * sizeof *buffer.data());
}

// Fresh memory costs a page fault per page on its first write, and on some systems that takes
// as long as filling it. While one thread fills a large buffer from its start, this makes its
// pages present on another core, ahead of the filling but never far beyond it.
class TPrefaulter {
 public:
  TPrefaulter(void* data, std::size_t bytes);
  TPrefaulter(const TPrefaulter&) = delete;
  TPrefaulter& operator=(const TPrefaulter&) = delete;
  ~TPrefaulter();

  // The buffer is filled up to byte filled.
  void FilledUpTo(std::size_t filled);

 private:
  void Run();

  char* FData;
  std::size_t FBytes;
  std::mutex FMutex;
  std::condition_variable FProgress;
  std::size_t FFilled = 0;
  bool FStop = false;
  std::thread FThread;
};

#pragma once
// Room for the large texts and streams of a run: texts of a hundred megabytes take their
// memory in one go, and how the system backs it decides much of the time a run takes.

#include <cstddef>

// Tells the system that the memory at data is about to be filled whole, so that it backs it
// with large pages where it can: one page fault for 2 MiB instead of one per 4 KiB. Changes
// nothing that the program can see.
void AdviseLargeBuffer(void* data, std::size_t bytes);

// Reserves room for count elements in a string or vector that is about to be filled.
template <typename TBuffer>
void ReserveLarge(TBuffer& buffer, std::size_t count) {
  buffer.reserve(count);
  AdviseLargeBuffer(buffer.data(), buffer.capacity() * sizeof *buffer.data());
}

#pragma once
// Text that compresses as ordinary text does, for the tests of large payloads.

#include <cstddef>
#include <string>

// Words in a fixed pseudo-random order, cut to the given number of units.
std::u16string Prose(std::size_t units);

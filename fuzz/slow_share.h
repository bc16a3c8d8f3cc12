#pragma once
// The slow checks of a fuzz target (a file written with a durable flush and put in place, a
// large text) cost more than all the rest together. While the target searches, they run for
// one input in 16, picked by its bytes, so that an input takes the same way every time; given
// files, as the corpus replay and a reproducer are, the target runs them for every input.

#include <cstddef>
#include <cstdint>

// Whether the target was given files rather than a corpus folder to search from.
bool IsReplay();
bool RunsSlowChecks(const std::uint8_t* data, std::size_t size);

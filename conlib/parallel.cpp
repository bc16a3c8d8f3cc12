#include "conlib/parallel.h"

#include <algorithm>

std::size_t ThreadCount(std::size_t pieces) {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(pieces, 1));
}

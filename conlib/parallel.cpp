#include "conlib/parallel.h"

#include <algorithm>

std::size_t ThreadCount(std::size_t pieces) {
  if (pieces <= 1) return 1;
  // The system reads its count of cores from a file each time it is asked.
  static const std::size_t cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 1, pieces);
}

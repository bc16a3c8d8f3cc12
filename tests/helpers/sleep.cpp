// kvx_sleep MS [RECORD [ARGS...]]: sleeps MS milliseconds, then writes each ARG as one line
// to the file RECORD, so a test learns that it ran to its end and what it was given.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[1])));
  if (argc < 3) return 0;
  std::ofstream record(argv[2], std::ios::binary);
  for (int i = 3; i < argc; ++i) record << argv[i] << '\n';
  return record ? 0 : 101;
}

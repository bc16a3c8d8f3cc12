// Writes the name it was started under and its arguments, one a line, to record.txt in its
// current folder.
#include <fstream>

int main(int argc, char** argv) {
  std::ofstream record("record.txt", std::ios::binary);
  for (int i = 0; i < argc; ++i) record << argv[i] << '\n';
  return record ? 0 : 101;
}

// Ends with the number that leads the file-name part of its first argument, so a document
// named "3" or "C:\x\3.kvxexit" gives exit code 3.
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  const std::string document = argv[1];
  const std::size_t cut = document.find_last_of("/\\:");
  return std::atoi(document.c_str() + (cut == std::string::npos ? 0 : cut + 1));
}

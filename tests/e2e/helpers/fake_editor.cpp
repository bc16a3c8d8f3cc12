// Stands in for the editor in end-to-end runs. KOLVEX_FAKE_EDITOR tells what it does with the
// document named by its first argument:
//   append     adds the line "Neue Zeile" (the default)
//   untouched  leaves it alone
//   exit3      leaves it alone and ends with exit code 3
//   folder     adds the line, then puts a folder in place of KOLVEX_FAKE_EDITOR_TARGET, so
//              that storing the edits there must fail
//   copy       copies the document as it was opened to KOLVEX_FAKE_EDITOR_TARGET, then adds
//              the line
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

bool Is(const char* mode, const char* name) { return std::strcmp(mode, name) == 0; }

void Append(const char* document) { std::ofstream(document, std::ios::binary | std::ios::app) << "Neue Zeile\r\n"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* mode = std::getenv("KOLVEX_FAKE_EDITOR");
  if (mode == nullptr) mode = "append";
  if (Is(mode, "exit3")) return 3;
  if (Is(mode, "untouched")) return 0;
  const char* target = std::getenv("KOLVEX_FAKE_EDITOR_TARGET");
  if (Is(mode, "copy") && target != nullptr) {
    std::filesystem::copy_file(argv[1], target, std::filesystem::copy_options::overwrite_existing);
  }
  Append(argv[1]);
  if (Is(mode, "folder") && target != nullptr) {
    std::filesystem::remove(target);
    std::filesystem::create_directory(target);
  }
  return 0;
}

// Stands in for the editor in end-to-end runs. KOLVEX_FAKE_EDITOR tells what it does with the
// document named by its first argument:
//   append     adds the line "Neue Zeile" (the default)
//   untouched  leaves it alone
//   exit3      leaves it alone and ends with exit code 3
//   folder     adds the line, then puts a folder in place of KOLVEX_FAKE_EDITOR_TARGET, so
//              that storing the edits there must fail
// With KOLVEX_FAKE_EDITOR_RECORD it first writes there the document's path and the permission
// bits of the document and its folder, so the harness can see how private the copy was.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

bool Is(const char* mode, const char* name) { return std::strcmp(mode, name) == 0; }

void Append(const char* document) { std::ofstream(document, std::ios::binary | std::ios::app) << "Neue Zeile\r\n"; }

unsigned PermissionBits(const std::filesystem::path& path) {
  std::error_code error;
  return static_cast<unsigned>(std::filesystem::status(path, error).permissions() & std::filesystem::perms::mask);
}

void Record(const char* record, const char* document) {
  const std::filesystem::path path = std::filesystem::absolute(document);
  std::ofstream out(record, std::ios::binary);
  out << "document=" << path.string() << "\n" << std::oct << "mode=" << PermissionBits(path) << "\n"
      << "folder=" << PermissionBits(path.parent_path()) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* mode = std::getenv("KOLVEX_FAKE_EDITOR");
  if (mode == nullptr) mode = "append";
  if (const char* record = std::getenv("KOLVEX_FAKE_EDITOR_RECORD")) Record(record, argv[1]);
  if (Is(mode, "exit3")) return 3;
  if (Is(mode, "untouched")) return 0;
  Append(argv[1]);
  const char* target = std::getenv("KOLVEX_FAKE_EDITOR_TARGET");
  if (Is(mode, "folder") && target != nullptr) {
    std::filesystem::remove(target);
    std::filesystem::create_directory(target);
  }
  return 0;
}

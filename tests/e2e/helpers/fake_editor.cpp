// Stands in for the editor in end-to-end runs. KOLVEX_FAKE_EDITOR tells what it does with the
// document named by its first argument:
//   append     adds the line "Neue Zeile" (the default)
//   untouched  leaves it alone
//   exit3      leaves it alone and ends with exit code 3
//   folder     adds the line, then puts a folder in place of KOLVEX_FAKE_EDITOR_TARGET, so
//              that storing the edits there must fail
//   open, append-open
//              leaves it alone or adds the line, says "Editor offen" and stays open for a
//              minute, deaf to Ctrl+C as a windowed editor is
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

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
  if (Is(mode, "open") || Is(mode, "append-open")) {
    std::signal(SIGINT, SIG_IGN);
    if (Is(mode, "append-open")) Append(argv[1]);
    std::cout << "Editor offen" << std::flush;
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
  }
  Append(argv[1]);
  const char* target = std::getenv("KOLVEX_FAKE_EDITOR_TARGET");
  if (Is(mode, "folder") && target != nullptr) {
    std::filesystem::remove(target);
    std::filesystem::create_directory(target);
  }
  return 0;
}

// Stands in for the editor in end-to-end runs. KOLVEX_FAKE_EDITOR tells what it does with the
// document named by its first argument:
//   append     adds the line "Neue Zeile" (the default)
//   untouched  leaves it alone
//   exit3      leaves it alone and ends with exit code 3
//   folder     adds the line, then puts a folder in place of KOLVEX_FAKE_EDITOR_TARGET, so
//              that storing the edits there must fail
//   screen     a full-screen editor (POSIX): takes the alternate screen and the terminal in
//              raw mode, shows "Stand-in editor", adds the line, then reads keys one by one
//              up to "q" (Ctrl+C does not end it) and puts screen and terminal back, leaving
//              the cursor at the start of the line as such editors do
//   screen-untouched  the same without adding the line
//   open, append-open
//              leaves it alone or adds the line, says "Editor offen" and stays open for a
//              minute, deaf to Ctrl+C as a windowed editor is
//   append-late  adds the line after 8 seconds, later than a window wait would last
// KOLVEX_FAKE_EDITOR_STAMP names a file that gets the time of the editor's end (nanoseconds
// of CLOCK_REALTIME).
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "screen.h"

namespace {

bool Is(const char* mode, const char* name) { return std::strcmp(mode, name) == 0; }

void Append(const char* document) { std::ofstream(document, std::ios::binary | std::ios::app) << "Neue Zeile\r\n"; }

int End(int code) {
  if (const char* stamp = std::getenv("KOLVEX_FAKE_EDITOR_STAMP")) std::ofstream(stamp) << NowNanoseconds();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* mode = std::getenv("KOLVEX_FAKE_EDITOR");
  if (mode == nullptr) mode = "append";
  if (Is(mode, "exit3")) return End(3);
  if (Is(mode, "untouched")) return End(0);
  if (Is(mode, "screen") || Is(mode, "screen-untouched")) {
    if (Is(mode, "screen")) Append(argv[1]);
    RunFullScreenUntil('q');
    return End(0);
  }
  if (Is(mode, "open") || Is(mode, "append-open")) {
    std::signal(SIGINT, SIG_IGN);
    if (Is(mode, "append-open")) Append(argv[1]);
    std::cout << "Editor offen" << std::flush;
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return End(0);
  }
  if (Is(mode, "append-late")) std::this_thread::sleep_for(std::chrono::seconds(8));
  Append(argv[1]);
  const char* target = std::getenv("KOLVEX_FAKE_EDITOR_TARGET");
  if (Is(mode, "folder") && target != nullptr) {
    std::filesystem::remove(target);
    std::filesystem::create_directory(target);
  }
  return End(0);
}

// Stands in for the editor in end-to-end runs. KOLVEX_FAKE_EDITOR tells what it does with the
// document named by its first argument:
//   append     adds the line "Neue Zeile" (the default)
//   untouched  leaves it alone
//   exit3      leaves it alone and ends with exit code 3
//   append-exit1  adds the line, then ends with exit code 1 (as vi's ":cq" abandons an edit)
//   utf8       replaces the text by "Äpfel, Grüße" in UTF-8 without a mark, as Notepad saves
//   folder     adds the line, then puts a folder in place of KOLVEX_FAKE_EDITOR_TARGET, so
//              that storing the edits there must fail
//   copy       copies the document as it was opened to KOLVEX_FAKE_EDITOR_TARGET, then adds
//              the line
//   nul        adds the line and a line holding a NUL character
//   delete     removes it
//   nested     adds the line, then runs the command KOLVEX_FAKE_EDITOR_NESTED (another run of
//              the program, whose editor appends) while this run's editor is still open
//   screen     a full-screen editor (POSIX): takes the alternate screen and the terminal in
//              raw mode, shows "Stand-in editor", adds the line, then reads keys one by one
//              up to "q" (Ctrl+C does not end it) and puts screen and terminal back, leaving
//              the cursor at the start of the line as such editors do
//   screen-untouched  the same without adding the line
//   open, append-open
//              leaves it alone or adds the line, says "Editor offen" and stays open for a
//              minute, deaf to Ctrl+C as a windowed editor is
//   append-late  adds the line after 8 seconds, later than a window wait would last
//   backups    adds the line and leaves beside the document what editors leave: a backup
//              NAME~, a swap file .NAME.swp, a subfolder .sicherung with a copy, and (where
//              the system lets it) links to KOLVEX_FAKE_EDITOR_TARGET and to its folder
//   append-wait  adds the line, says "Editor offen" and stays open for a minute; Ctrl+C ends it
//   append-killed  adds the line, then is killed by SIGKILL (POSIX), as by the system
//   append-backdate  adds the line, then sets the document's last-write time back to what it
//              was when it was opened, as some editors do
//   append-held  adds the line and ends, leaving behind a process that holds the document open
//              for reading, shared for reading alone, so that it cannot be deleted, for a second
//              and a half, as a virus scanner or an indexer does (Windows)
// At a terminal it sets a mode of its own there first, as terminal editors do.
// With KOLVEX_FAKE_EDITOR_RECORD it first writes there the document's path and the permission
// bits of the document and its folder, so the harness can see how private the copy was.
// KOLVEX_FAKE_EDITOR_STAMP names a file that gets the time of the editor's end (nanoseconds
// of CLOCK_REALTIME).
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "screen.h"

namespace {

bool Is(const char* mode, const char* name) { return std::strcmp(mode, name) == 0; }

// A document it cannot write makes it end with exit code 5, which the program reports: a run
// must never look as if the editor left the text unchanged when it failed to change it.
bool Append(const char* document, const std::string& text) {
  std::ofstream out(document, std::ios::binary | std::ios::app);
  out << text;
  out.close();
  if (out) return true;
  std::cerr << "stand-in editor: cannot add to " << document << "\n";
  return false;
}

void SetAppendMode() {
#ifdef _WIN32
  _putenv("KOLVEX_FAKE_EDITOR=append");
#else
  setenv("KOLVEX_FAKE_EDITOR", "append", 1);
#endif
}

unsigned PermissionBits(const std::filesystem::path& path) {
  std::error_code error;
  return static_cast<unsigned>(std::filesystem::status(path, error).permissions() &
                               std::filesystem::perms::mask);
}

void Record(const char* record, const char* document) {
  const std::filesystem::path path = std::filesystem::absolute(document);
  std::ofstream out(record, std::ios::binary);
  out << "document=" << path.string() << "\n"
      << std::oct << "mode=" << PermissionBits(path) << "\n"
      << "folder=" << PermissionBits(path.parent_path()) << "\n";
}

// What editors leave beside the document: a backup, a swap file, a subfolder with a copy,
// and links out of the folder.
void LeaveBackups(const std::filesystem::path& document, const char* target) {
  const std::filesystem::path folder = document.parent_path();
  const std::string name = document.filename().string();
  std::error_code ignored;
  std::filesystem::create_directory(folder / ".sicherung", ignored);
  std::filesystem::copy_file(document, folder / ".sicherung" / name, ignored);
  std::filesystem::copy_file(document, folder / (name + "~"), ignored);
  std::filesystem::copy_file(document, folder / ("." + name + ".swp"), ignored);
  if (target == nullptr) return;
  std::filesystem::create_symlink(target, folder / "link", ignored);
  std::filesystem::create_directory_symlink(std::filesystem::path(target).parent_path(),
                                            folder / "folder-link", ignored);
}

// Leaves a process of this program behind that holds document open for a second and a half
// after this one has ended.
bool LeaveHolder(const char* self, const char* document) {
#ifdef _WIN32
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const HANDLE held = ::CreateFileA(document, GENERIC_READ, FILE_SHARE_READ, &inherited, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return false;
  _putenv("KOLVEX_FAKE_EDITOR=hold");
  std::string line = std::string("\"") + self + "\" hold";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const bool started = ::CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process) != 0;
  ::CloseHandle(held);
  if (!started) return false;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
#else
  // POSIX removes a file that is open all the same: nothing to hold.
  (void)self;
  (void)document;
  return false;
#endif
}

int End(int code) {
  if (const char* stamp = std::getenv("KOLVEX_FAKE_EDITOR_STAMP")) std::ofstream(stamp) << NowNanoseconds();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* mode = std::getenv("KOLVEX_FAKE_EDITOR");
  if (mode == nullptr) mode = "append";
  // The process append-held leaves behind, holding the document by the handle it inherited.
  if (Is(mode, "hold")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return 0;
  }
  if (const char* record = std::getenv("KOLVEX_FAKE_EDITOR_RECORD")) Record(record, argv[1]);
  // A terminal editor, however quick: one that hands the file on never touches the terminal.
  TakeTerminal();
  if (Is(mode, "exit3")) return End(3);
  if (Is(mode, "append-backdate")) {
    const auto opened = std::filesystem::last_write_time(argv[1]);
    if (!Append(argv[1], "Neue Zeile\r\n")) return End(5);
    std::filesystem::last_write_time(argv[1], opened);
    return End(0);
  }
  if (Is(mode, "append-held")) {
    if (!Append(argv[1], "Neue Zeile\r\n") || !LeaveHolder(argv[0], argv[1])) return End(5);
    return End(0);
  }
  if (Is(mode, "untouched")) return End(0);
  if (Is(mode, "utf8")) {
    std::ofstream(argv[1], std::ios::binary | std::ios::trunc) << "\xC3\x84pfel, Gr\xC3\xBC\xC3\x9F"
                                                               << "e\r\n";
    return End(0);
  }
  if (Is(mode, "delete")) return End(std::filesystem::remove(argv[1]) ? 0 : 4);
  if (Is(mode, "screen") || Is(mode, "screen-untouched")) {
    if (Is(mode, "screen") && !Append(argv[1], "Neue Zeile\r\n")) return End(5);
    RunFullScreenUntil('q');
    return End(0);
  }
  if (Is(mode, "open") || Is(mode, "append-open")) {
    std::signal(SIGINT, SIG_IGN);
    if (Is(mode, "append-open") && !Append(argv[1], "Neue Zeile\r\n")) return End(5);
    std::cout << "Editor offen" << std::flush;
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return End(0);
  }
  if (Is(mode, "append-wait")) {
    if (!Append(argv[1], "Neue Zeile\r\n")) return End(5);
    std::cout << "Editor offen" << std::flush;
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return End(0);
  }
#ifdef SIGKILL
  if (Is(mode, "append-killed")) {
    if (!Append(argv[1], "Neue Zeile\r\n")) return End(5);
    std::raise(SIGKILL);
  }
#endif
  if (Is(mode, "append-late")) std::this_thread::sleep_for(std::chrono::seconds(8));
  const char* target = std::getenv("KOLVEX_FAKE_EDITOR_TARGET");
  if (Is(mode, "copy") && target != nullptr) {
    std::filesystem::copy_file(argv[1], target, std::filesystem::copy_options::overwrite_existing);
  }
  if (!Append(argv[1], "Neue Zeile\r\n")) return End(5);
  if (Is(mode, "append-exit1")) return End(1);
  if (Is(mode, "backups")) LeaveBackups(std::filesystem::absolute(argv[1]), target);
  if (Is(mode, "nul") && !Append(argv[1], std::string("Null \0 Zeichen\r\n", 16))) return End(5);
  if (Is(mode, "folder") && target != nullptr) {
    std::filesystem::remove(target);
    std::filesystem::create_directory(target);
  }
  const char* nested = std::getenv("KOLVEX_FAKE_EDITOR_NESTED");
  if (Is(mode, "nested") && nested != nullptr) {
    SetAppendMode();
    if (std::system(nested) != 0) return End(4);
  }
  return End(0);
}

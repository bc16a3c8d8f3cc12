// Types one key into the console of a running program, which a terminal cannot do for ESC
// under Wine: send_key <program file name> <character code>.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <cwchar>

namespace {

// Gives the id of the first process in the snapshot whose file name matches, ignoring case, or 0
// when none does or the snapshot fails.
DWORD FindProcess(const wchar_t* name) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless the size is filled in beforehand.
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, name) == 0) found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  return found;
}

INPUT_RECORD KeyEvent(wchar_t character, BOOL down) {
  INPUT_RECORD record = {};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = down;
  record.Event.KeyEvent.wRepeatCount = 1;
  // Only ESC (27) gets a virtual key code; other characters travel in UnicodeChar alone.
  record.Event.KeyEvent.wVirtualKeyCode = character == 27 ? VK_ESCAPE : 0;
  record.Event.KeyEvent.uChar.UnicodeChar = character;
  return record;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const DWORD process = FindProcess(argv[1]);
  if (process == 0) return 3;
  // A process can be attached to only one console, so it must leave its own before AttachConsole
  // can succeed.
  FreeConsole();
  if (!AttachConsole(process)) return 4;
  // CONIN$ names the input buffer of the console just attached, even if standard input is
  // redirected.
  const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return 5;
  const wchar_t character = static_cast<wchar_t>(std::wcstol(argv[2], nullptr, 10));
  // One keystroke is a press followed by its release, so both records must be written.
  INPUT_RECORD records[2] = {KeyEvent(character, TRUE), KeyEvent(character, FALSE)};
  DWORD written = 0;
  const BOOL ok = WriteConsoleInputW(input, records, 2, &written);
  CloseHandle(input);
  return ok && written == 2 ? 0 : 6;
}

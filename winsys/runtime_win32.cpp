#include "conlib/paramclass.h"
#include "conlib/text.h"
#include "conlib/win32.h"
#include "winsys/runtime.h"

bool OpenMissingStandardStreams() {
  constexpr DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  bool outputMissing = false;
  for (const DWORD stream : kStreams) {
    const HANDLE current = GetStdHandle(stream);
    if (current != nullptr && current != INVALID_HANDLE_VALUE) continue;
    outputMissing = outputMissing || stream == STD_OUTPUT_HANDLE;
    // Kept open for the life of the process, as a standard handle is.
    const HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) SetStdHandle(stream, null);
  }
  return outputMissing;
}

std::u16string GetProgramFileName() {
  wchar_t path[261] = {};
  GetModuleFileNameW(nullptr, path, 261);
  return ExtractFileName(FromWide(path), PathSeparators());
}

std::vector<std::u16string> GetProcessArguments() { return SplitCommandLine(FromWide(GetCommandLineW())); }

char16_t SwitchCharacter() { return u'/'; }
bool SwitchesSplitInsideArguments() { return true; }
bool ArgumentBlanksTrimmed() { return true; }
std::u16string_view PathSeparators() { return u"\\:"; }

std::uint32_t SuppressCriticalErrorBoxes() { return SetErrorMode(SEM_FAILCRITICALERRORS); }
void RestoreErrorMode(std::uint32_t mode) { SetErrorMode(mode); }

bool HasLongOptions() { return false; }

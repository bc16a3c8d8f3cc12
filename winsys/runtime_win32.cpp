#include "conlib/paramclass.h"
#include "conlib/text.h"
#include "winsys/runtime.h"
#include "winsys/win32.h"

std::u16string GetProgramFileName() {
  wchar_t path[261] = {};
  GetModuleFileNameW(nullptr, path, 261);
  return ExtractFileName(FromWide(path), PathSeparators());
}

std::vector<std::u16string> GetProcessArguments() { return SplitCommandLine(FromWide(GetCommandLineW())); }

char16_t SwitchCharacter() { return u'/'; }
bool SwitchesSplitInsideArguments() { return true; }
std::u16string_view PathSeparators() { return u"\\:"; }

std::uint32_t SuppressCriticalErrorBoxes() { return SetErrorMode(SEM_FAILCRITICALERRORS); }
void RestoreErrorMode(std::uint32_t mode) { SetErrorMode(mode); }

#include "conlib/win32.h"
#include "helperpath.h"

std::u16string TestProgramFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  const std::u16string path = FromWide(buffer);
  return path.substr(0, path.rfind(u'\\') + 1);
}

std::u16string HelperPath(const std::u16string& name) {
  return TestProgramFolder() + u"tests\\helpers\\" + name + u".exe";
}

std::u16string E2eHelperPath(const std::u16string& name) {
  return TestProgramFolder() + u"tests\\e2e\\helpers\\" + name + u".exe";
}

// The program looks for WordPad nowhere near the current folder, so the stand-in takes the place
// of Wine's own in the test prefix. Those files are hard links into the prefix's template: the
// name goes first, so that the template keeps its own WordPad.
void UseStandInEditor() {
  for (const wchar_t* path : {L"C:\\Program Files (x86)\\Windows NT\\Accessories\\wordpad.exe",
                              L"C:\\Program Files\\Windows NT\\Accessories\\wordpad.exe"}) {
    DeleteFileW(path);
    CopyFileW(WidePath(E2eHelperPath(u"kvx_fake_editor")), path, FALSE);
  }
  // Wine starts its built-in WordPad unless told to load the file itself.
  wchar_t overrides[512] = {};
  const DWORD length = GetEnvironmentVariableW(L"WINEDLLOVERRIDES", overrides, 512);
  std::wstring value = length < 512 ? std::wstring(overrides, length) : std::wstring();
  if (value.find(L"wordpad.exe=n") == std::wstring::npos) {
    value += value.empty() ? L"wordpad.exe=n" : L";wordpad.exe=n";
    SetEnvironmentVariableW(L"WINEDLLOVERRIDES", value.c_str());
  }
}

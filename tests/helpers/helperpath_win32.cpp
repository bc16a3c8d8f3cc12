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

void UseStandInEditor() { CopyFileW(WidePath(E2eHelperPath(u"kvx_fake_editor")), L"WordPad.exe", FALSE); }

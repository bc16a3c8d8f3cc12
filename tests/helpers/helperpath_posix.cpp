/*
 * Builds the helpers' paths from the folder of the running executable, so that they do not depend
 * on the current folder.
 */
#include <stdlib.h>
#include <unistd.h>

#include "conlib/unicode.h"
#include "helperpath.h"

std::u16string TestProgramFolder() {
  char buffer[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  // readlink writes no terminator, so its length bounds the text; on failure the path, and with it
  // the folder, is empty.
  const std::string path(buffer, length > 0 ? length : 0);
  return DecodeFileNameBytes(path.substr(0, path.rfind('/') + 1));
}

std::u16string HelperPath(const std::u16string& name) {
  return TestProgramFolder() + u"tests/helpers/" + name;
}

std::u16string E2eHelperPath(const std::u16string& name) {
  return TestProgramFolder() + u"tests/e2e/helpers/" + name;
}

void UseStandInEditor() { setenv("VISUAL", EncodeFileNameBytes(E2eHelperPath(u"kvx_fake_editor")).c_str(), 1); }

// Writes its command line as the system gave it (UTF-8) to record.txt in its current folder.
#include <windows.h>

#include <fstream>
#include <string>

int main() {
  const wchar_t* line = GetCommandLineW();
  const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(size > 0 ? size : 1, '\0');
  WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes.data(), size, nullptr, nullptr);
  std::ofstream record("record.txt", std::ios::binary);
  record << bytes.c_str();
  return record ? 0 : 101;
}

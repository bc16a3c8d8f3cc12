/*
 * Starts files through the Windows shell, handing the caller a process handle to wait on, and
 * finds the system folder.
 */
#include "winsys/shell_win32.h"

#include <vector>

bool ShellStart(const std::u16string& file, const std::u16string& parameters, TScopedHandle& process) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = WidePath(file);
  info.lpParameters = WidePath(parameters);
  info.lpDirectory = L"";
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return false;
  process.Reset(info.hProcess);
  return true;
}

void WaitForProcessEnd(const TScopedHandle& process) {
  // The shell can succeed without starting a new process, which leaves no handle to wait on.
  if (process.Valid()) WaitForSingleObject(process.Get(), INFINITE);
}

std::u16string GetSystemDir() {
  const UINT size = GetSystemDirectoryW(nullptr, 0);
  if (size == 0) return u"";
  std::vector<wchar_t> buffer(size, L'\0');
  const UINT length = GetSystemDirectoryW(buffer.data(), size);
  // On success length leaves out the ending null that size counts: 19 against 20 for
  // C:\Windows\System32.
  if (length == 0 || length >= size) return u"";
  std::u16string folder = FromWide(buffer.data(), length);
  if (folder.back() != u'\\') folder += u'\\';
  return folder;
}

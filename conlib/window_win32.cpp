/*
 * Walks the top-level windows in Z order and returns the first whose title passes TitleEndsWith.
 */
#include "conlib/win32.h"
#include "conlib/window.h"

namespace {

// 260 units and the terminating null: a longer title arrives cut as TitleEndsWith would cut it.
constexpr int kTitleBufferLength = 261;

// Empty when the title cannot be read.
std::u16string ReadWindowTitle(HWND window) {
  wchar_t buffer[kTitleBufferLength] = {};
  if (GetWindowTextW(window, buffer, kTitleBufferLength) <= 0) return u"";
  return FromWide(buffer);
}

}  // namespace

TWindow FindWindowByTitleEnd(const std::u16string& title) {
  for (HWND window = FindWindowW(nullptr, nullptr); window != nullptr;
       window = GetWindow(window, GW_HWNDNEXT)) {
    if (TitleEndsWith(ReadWindowTitle(window), title)) return reinterpret_cast<TWindow>(window);
  }
  return kNoWindow;
}

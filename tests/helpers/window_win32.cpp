// kvx_window TITLE: shows a top-level window with the given title until it is closed.
#include <windows.h>

// Needs windows.h first.
#include <shellapi.h>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    // Makes GetMessageW in main return 0, which ends its loop; without this the process would
    // outlive its window.
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main() {
  int argc = 0;
  // The wide command line keeps title characters that the ANSI code page lacks; its first entry is
  // the program, so a title needs two.
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) return 100;
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"KvxTestWindow";
  if (RegisterClassW(&windowClass) == 0) return 101;
  if (CreateWindowExW(0, L"KvxTestWindow", argv[1], WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                      windowClass.hInstance, nullptr) == nullptr) {
    return 102;
  }
  // The loop runs only above 0, so an error (-1) ends it as WM_QUIT does.
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

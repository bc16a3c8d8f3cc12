#pragma once
// The Windows headers for the Win32 backends of every folder, at the bottom layer so all can
// include it (UNICODE, WIN32_LEAN_AND_MEAN and NOMINMAX come from the build).
// conlib/codepage_win32.cpp includes <windows.h> itself.

#include <windows.h>
// After windows.h, which it needs; the lean windows.h leaves the shell functions out.
#include <shellapi.h>

#include <string>

// Owns a kernel handle and closes it on every path out.
class TScopedHandle {
 public:
  TScopedHandle() = default;
  explicit TScopedHandle(HANDLE handle) : FHandle(handle) {}
  TScopedHandle(const TScopedHandle&) = delete;
  TScopedHandle& operator=(const TScopedHandle&) = delete;
  ~TScopedHandle() { Reset(); }

  bool Valid() const { return FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr; }
  HANDLE Get() const { return FHandle; }
  // Gives up ownership without closing.
  HANDLE Release() {
    const HANDLE handle = FHandle;
    FHandle = INVALID_HANDLE_VALUE;
    return handle;
  }
  void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (Valid()) ::CloseHandle(FHandle);
    FHandle = handle;
  }

 private:
  HANDLE FHandle = INVALID_HANDLE_VALUE;
};

// Texts and wide strings share their 16-bit units on Windows.
inline const wchar_t* WidePath(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
inline std::u16string FromWide(const wchar_t* text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text));
}
inline std::u16string FromWide(const wchar_t* text, std::size_t count) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), count);
}

#pragma once
// The one place that pulls in the Windows headers, with the small helpers every backend needs.

#include <windows.h>
// After windows.h, which it needs; the lean windows.h leaves the shell functions out.
#include <shellapi.h>

#include <string>

// Texts are UTF-16 like WCHAR on Windows, so they pass to the API by a pointer cast.
inline const wchar_t* WidePtr(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

inline std::u16string TextFromWide(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

// Owns a kernel handle; closing a null or invalid handle is skipped.
class TScopedHandle {
 public:
  explicit TScopedHandle(HANDLE handle) : FHandle(handle) {}
  TScopedHandle(const TScopedHandle&) = delete;
  TScopedHandle& operator=(const TScopedHandle&) = delete;
  ~TScopedHandle() {
    if (FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
  }
  HANDLE Get() const { return FHandle; }

 private:
  HANDLE FHandle;
};

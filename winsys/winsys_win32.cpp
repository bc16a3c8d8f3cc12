#include <vector>

#include "conlib/runerror.h"
#include "conlib/text.h"
#include "conlib/win32.h"
#include "winsys/winsys.h"

namespace {

constexpr wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr char16_t kProgramFilesValue[] = u"ProgramFilesDir";
constexpr DWORD kPathBufferLength = 261;    // MAX_PATH plus the terminating zero
constexpr std::int32_t kStartAllowed = 32;  // codes below this are association errors

class TScopedKey {
 public:
  TScopedKey() = default;
  TScopedKey(const TScopedKey&) = delete;
  TScopedKey& operator=(const TScopedKey&) = delete;
  ~TScopedKey() {
    if (FKey != nullptr) RegCloseKey(FKey);
  }
  HKEY* Receive() { return &FKey; }
  HKEY Get() const { return FKey; }

 private:
  HKEY FKey = nullptr;
};

// The variable's value; empty when it is unset.
std::u16string EnvironmentValue(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return u"";
  std::vector<wchar_t> value(size);
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  return length > 0 && length < size ? FromWide(value.data(), length) : u"";
}

// A path with its drive and root, or a share: one that names the same folder whatever the
// current folder is.
bool IsAbsolutePath(const std::u16string& path) {
  const auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
  return (path.size() >= 3 && path[1] == u':' && separator(path[2])) ||
         (path.size() >= 2 && separator(path[0]) && separator(path[1]));
}

// The string value as stored, up to its first zero; empty when missing or empty. A value
// that is not a string is an error of the installation, so it is raised, not hidden.
std::u16string ReadStringValue(HKEY key, const std::u16string& name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, WidePath(name), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0) {
    return u"";
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    throw TRunError(kRegistryErrorKind, Format(u"Ungültiger Datentyp für '%s'", {name}));
  }
  // One spare unit so that a value stored without its zero still ends in one.
  std::vector<char16_t> data(size / sizeof(char16_t) + 1, u'\0');
  if (RegQueryValueExW(key, WidePath(name), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS) {
    return u"";
  }
  return std::u16string(data.data());
}

// No blank after the document when there is nothing more: some editors (WordPad) would take it
// as part of a quoted document's name.
std::u16string BuildCommandLine(const std::u16string& program, const std::u16string& document,
                                const std::u16string& extraParams) {
  std::u16string line = QuoteIfSpaced(program) + u" " + QuoteIfSpaced(document);
  if (!extraParams.empty()) line += u" " + extraParams;
  return line;
}

// Asks the association of document; code gets FindExecutableW's result.
std::u16string FindAssociatedProgram(const std::u16string& document, std::int32_t& code) {
  wchar_t buffer[MAX_PATH + 1] = {};
  code = static_cast<std::int32_t>(
      reinterpret_cast<std::intptr_t>(FindExecutableW(WidePath(document), nullptr, buffer)));
  return FromWide(buffer);
}

// Starts the program and waits; code as RunAndWait reports it.
bool StartAndWait(const std::u16string& program, const std::u16string& commandLine,
                  const std::u16string& directory, bool hidden, std::uint32_t timeoutMs, std::int32_t& code) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = hidden ? SW_HIDE : SW_SHOW;
  std::vector<wchar_t> writable(WidePath(commandLine), WidePath(commandLine) + commandLine.size() + 1);
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(WidePath(program), writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory.empty() ? nullptr : WidePath(directory), &startup, &info)) {
    code = static_cast<std::int32_t>(GetLastError());
    return false;
  }
  // Declared thread first, so the process handle is closed first.
  TScopedHandle thread(info.hThread);
  TScopedHandle process(info.hProcess);
  if (WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0) return false;
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(process.Get(), &exitCode)) return false;
  code = static_cast<std::int32_t>(exitCode);
  return code == 0;
}

}  // namespace

bool IsWindows64() {
  using TIsWow64Process = BOOL(WINAPI*)(HANDLE, PBOOL);
  // Looked up at run time: the function is missing on the oldest 32-bit systems.
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32"), "IsWow64Process");
  if (found == nullptr) return false;
  const auto isWow64Process = reinterpret_cast<TIsWow64Process>(reinterpret_cast<void*>(found));
  BOOL wow64 = FALSE;
  if (!isWow64Process(GetCurrentProcess(), &wow64)) {
    throw TRunError(kOSErrorKind, u"IsWindows64: bad process handle");
  }
  return wow64 != FALSE;
}

std::u16string GetProgramFilesDir() {
  // The 64-bit view gives the native Program Files folder to this 32-bit program.
  const REGSAM access = IsWindows64() ? KEY_READ | KEY_WOW64_64KEY : KEY_READ;
  TScopedKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCurrentVersionKey, 0, access, key.Receive()) != ERROR_SUCCESS) {
    return u"";
  }
  std::u16string folder = ReadStringValue(key.Get(), kProgramFilesValue);
  if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
  return folder;
}

std::vector<std::u16string> GetTempDirs() {
  std::u16string folder;
  for (const wchar_t* name : {L"TMP", L"TEMP", L"USERPROFILE"}) {
    folder = EnvironmentValue(name);
    if (IsAbsolutePath(folder)) break;
    folder.clear();
  }
  if (folder.empty()) {
    wchar_t windows[kPathBufferLength] = {};
    const UINT length = GetWindowsDirectoryW(windows, kPathBufferLength);
    if (length == 0 || length >= kPathBufferLength) return {};
    folder = FromWide(windows);
  }
  wchar_t buffer[kPathBufferLength] = {};
  const DWORD length = GetFullPathNameW(WidePath(folder), kPathBufferLength, buffer, nullptr);
  // A failure or a path too long for the buffer gives no folder, never a partial path.
  if (length == 0 || length + 1 >= kPathBufferLength) return {};
  folder = FromWide(buffer);
  if (folder.back() != u'\\') folder += u'\\';
  return {folder};
}

std::u16string GetTempDir() {
  const std::vector<std::u16string> folders = GetTempDirs();
  return folders.empty() ? std::u16string() : folders.front();
}

std::intptr_t ShellOpen(TWindow window, const std::u16string& file, const std::u16string& parameters,
                        const std::u16string& directory, const std::u16string& operation, int showCommand) {
  const HINSTANCE result = ShellExecuteW(reinterpret_cast<HWND>(window), WidePath(operation), WidePath(file),
                                         WidePath(parameters), WidePath(directory), showCommand);
  return reinterpret_cast<std::intptr_t>(result);
}

bool RunAndWait(const std::u16string& document, std::int32_t& code, const std::u16string& executable,
                const std::u16string& extraParams, const std::u16string& directory, bool hidden,
                std::uint32_t timeoutMs) {
  std::u16string program = executable;
  if (program.empty()) {
    program = FindAssociatedProgram(document, code);
  } else {
    code = kStartAllowed;
  }
  if (code < kStartAllowed) return false;
  return StartAndWait(program, BuildCommandLine(program, document, extraParams), directory, hidden, timeoutMs,
                      code);
}

std::u16string GetSearchPathVariable() {
  const DWORD size = GetEnvironmentVariableW(L"path", nullptr, 0);
  if (size == 0) return u"";
  std::vector<wchar_t> buffer(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"path", buffer.data(), size);
  if (length == 0 || length >= size) return u"";
  return FromWide(buffer.data());
}

// Reads a program's file details back the way Windows shows them: the version resource
// through the version API and the embedded manifest. Prints what it found (UTF-8) and fails
// when the versions are not the expected one, the description is missing, or the manifest
// does not ask for the invoker's rights or changes the code page.
// Usage: kvx_fileinfo <program> <version, e.g. 1.10>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// All of these are printed, a missing one as an empty text; only the two versions and the
// description decide the result.
constexpr const wchar_t* kStringNames[] = {L"CompanyName",  L"FileDescription", L"FileVersion",
                                           L"InternalName", L"LegalCopyright",  L"OriginalFilename",
                                           L"ProductName",  L"ProductVersion"};

void PrintLine(const std::wstring& line) {
  // The first call only measures. The length is passed explicitly, so no terminator is counted; an
  // empty line gives size 0 and prints as a bare newline.
  const int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string bytes(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), size, nullptr,
                      nullptr);
  std::printf("%s\n", bytes.c_str());
}

// Gives back false so that a caller can report and fail in one statement, or note the failure in
// ok and go on checking.
bool Fail(const std::wstring& why) {
  PrintLine(L"FAILED: " + why);
  return false;
}

// Each DWORD packs two 16-bit parts, the leading one in its high word: 0x0001000A and 0 give
// 1.10.0.0.
std::wstring FourPartVersion(DWORD high, DWORD low) {
  return std::to_wstring(HIWORD(high)) + L"." + std::to_wstring(LOWORD(high)) + L"." +
         std::to_wstring(HIWORD(low)) + L"." + std::to_wstring(LOWORD(low));
}

// A text of the version block; empty when it is missing.
std::wstring QueryString(std::vector<BYTE>& block, const std::wstring& path) {
  // VerQueryValueW points value into block rather than copying, so the text is copied into the
  // returned string while block is still alive.
  wchar_t* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || length == 0) {
    return std::wstring();
  }
  return value;
}

bool CheckVersionResource(const wchar_t* program, const std::wstring& version) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program, &ignored);
  if (size == 0) return Fail(L"no version resource");
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(program, 0, size, block.data())) return Fail(L"GetFileVersionInfoW");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root path gives the binary part of the resource, whose numbers are stored apart from the
  // texts and can differ from them; hence both are checked.
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length))
    return Fail(L"no fixed part");
  const std::wstring fileVersion = FourPartVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  const std::wstring productVersion = FourPartVersion(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  PrintLine(L"Fixed file version: " + fileVersion);
  PrintLine(L"Fixed product version: " + productVersion);

  WORD* translation = nullptr;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                      &length) ||
      length < 2 * sizeof(WORD)) {
    return Fail(L"no translation");
  }
  wchar_t table[16];
  // The texts are filed under the pair as eight hex digits: 0x0409 and 0x04B0 give 040904b0, which
  // fits the buffer with its terminator.
  std::swprintf(table, 16, L"%04x%04x", translation[0], translation[1]);
  PrintLine(L"Language and code page: " + std::wstring(table));

  const std::wstring prefix = L"\\StringFileInfo\\" + std::wstring(table) + L"\\";
  for (const wchar_t* name : kStringNames)
    PrintLine(std::wstring(name) + L": " + QueryString(block, prefix + name));

  bool ok = true;
  const std::wstring expected = version + L".0.0";
  // From here on a mismatch does not return, so one run reports every wrong value.
  if (fileVersion != expected || productVersion != expected) ok = Fail(L"fixed versions are not " + expected);
  for (const wchar_t* name : {L"FileVersion", L"ProductVersion"}) {
    if (QueryString(block, prefix + name) != version) ok = Fail(std::wstring(name) + L" is not " + version);
  }
  if (QueryString(block, prefix + L"FileDescription").empty()) ok = Fail(L"no description");
  return ok;
}

bool CheckManifest(const wchar_t* program) {
  // Loaded as a data file, the program is mapped for its resources without any of its code being
  // run.
  const HMODULE module = LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return Fail(L"LoadLibraryExW");
  std::string manifest;
  if (const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    const HGLOBAL loaded = LoadResource(module, found);
    const char* data = static_cast<const char*>(LockResource(loaded));
    // The resource carries no terminator, so its size bounds the copy, which must be made before
    // FreeLibrary unmaps the data.
    if (data != nullptr) manifest.assign(data, SizeofResource(module, found));
  }
  FreeLibrary(module);
  if (manifest.empty()) return Fail(L"no manifest");

  std::size_t supported = 0;
  // Closing tags are not counted, since there a slash stands between the bracket and the name.
  for (std::size_t at = manifest.find("<supportedOS"); at != std::string::npos;
       at = manifest.find("<supportedOS", at + 1)) {
    ++supported;
  }
  PrintLine(L"Manifest: " + std::to_wstring(manifest.size()) + L" bytes, " + std::to_wstring(supported) +
            L" supportedOS");
  bool ok = true;
  // This is a plain text search, not XML parsing: the attribute must be spelled exactly so, with
  // double quotes and no spaces.
  if (manifest.find("level=\"asInvoker\"") == std::string::npos) {
    ok = Fail(L"the manifest does not ask for asInvoker");
  } else {
    PrintLine(L"Manifest: requestedExecutionLevel asInvoker");
  }
  if (supported == 0) ok = Fail(L"the manifest names no Windows version");
  if (manifest.find("activeCodePage") != std::string::npos) ok = Fail(L"the manifest sets a code page");
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  // Both checks run before their results are joined, so a failed version check does not keep the
  // manifest from being reported.
  const bool version = CheckVersionResource(argv[1], argv[2]);
  const bool manifest = CheckManifest(argv[1]);
  return version && manifest ? 0 : 1;
}

#include <aclapi.h>

#include <vector>

#include "conlib/paramclass.h"
#include "conlib/text.h"
#include "conlib/win32.h"
#include "winsys/runtime.h"

bool OpenMissingStandardStreams() {
  constexpr DWORD kStreams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  bool outputMissing = false;
  for (const DWORD stream : kStreams) {
    const HANDLE current = GetStdHandle(stream);
    if (current != nullptr && current != INVALID_HANDLE_VALUE) continue;
    outputMissing = outputMissing || stream == STD_OUTPUT_HANDLE;
    // Kept open for the life of the process, as a standard handle is.
    const HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) SetStdHandle(stream, null);
  }
  return outputMissing;
}

std::u16string GetProgramFileName() {
  wchar_t path[261] = {};
  GetModuleFileNameW(nullptr, path, 261);
  return ExtractFileName(FromWide(path), PathSeparators());
}

std::vector<std::u16string> GetProcessArguments() { return SplitCommandLine(FromWide(GetCommandLineW())); }

char16_t SwitchCharacter() { return u'/'; }
bool SwitchesSplitInsideArguments() { return true; }
bool ArgumentBlanksTrimmed() { return true; }
std::u16string_view PathSeparators() { return u"\\:"; }

std::uint32_t SuppressCriticalErrorBoxes() { return SetErrorMode(SEM_FAILCRITICALERRORS); }
void RestoreErrorMode(std::uint32_t mode) { SetErrorMode(mode); }

bool HasLongOptions() { return false; }

namespace {

// A SID from the system's table of well-known ones, in room of its own.
std::vector<unsigned char> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  DWORD size = SECURITY_MAX_SID_SIZE;
  std::vector<unsigned char> sid(size);
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) sid.clear();
  return sid;
}

// The user the process runs as.
std::vector<unsigned char> ProcessUser() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  const TScopedHandle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) return {};
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  const auto* first = static_cast<const unsigned char*>(sid);
  return std::vector<unsigned char>(first, first + GetLengthSid(sid));
}

}  // namespace

// As password managers do: the user's programs may wait for the process, ask who it is and end
// it, but not read or write its memory, start threads in it or take its handles. The rights the
// owner of an object holds without any entry (to change this list) are narrowed to reading it, so
// that another program of the user cannot simply give itself the rest. The system keeps every
// right, as its services need them (a console's Ctrl+C runs a thread in the process).
void ProtectProcess() {
  std::vector<unsigned char> user = ProcessUser();
  std::vector<unsigned char> owner = WellKnownSid(WinCreatorOwnerRightsSid);
  std::vector<unsigned char> system = WellKnownSid(WinLocalSystemSid);
  if (user.empty() || system.empty()) return;
  constexpr DWORD kUserRights = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE;
  DWORD size = sizeof(ACL);
  for (const auto* sid : {&user, &owner, &system}) {
    if (!sid->empty()) size += sizeof(ACCESS_ALLOWED_ACE) + static_cast<DWORD>(sid->size());
  }
  std::vector<unsigned char> room(size);
  auto* acl = reinterpret_cast<ACL*>(room.data());
  if (!InitializeAcl(acl, size, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, kUserRights, user.data()) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, PROCESS_ALL_ACCESS, system.data())) {
    return;
  }
  // Windows before 7 do not know the owner-rights entry; without it the rest still holds.
  if (!owner.empty()) AddAccessAllowedAce(acl, ACL_REVISION, READ_CONTROL, owner.data());
  SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT,
                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, acl,
                  nullptr);
}

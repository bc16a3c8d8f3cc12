#include <gtest/gtest.h>

#include <cstdlib>

#include "conlib/console.h"
#include "conlib/secret.h"
#include "conlib/win32.h"
#include "winsys/runtime.h"

namespace {

TEST(WindowsConventions, CrLfEndsALineAndOnlySlashSwitchesAreKnown) {
  EXPECT_EQ(LineEnd(), u"\r\n");
  EXPECT_FALSE(HasLongOptions());
}

// The process opens itself as another program of the user would: the rights to its memory are
// refused, the right to wait for it is not. In a child, as the guard would keep the death tests
// that come later from taking their handles from this process.
int OpenProtectedSelf() {
  ProtectProcess();
  const DWORD self = GetCurrentProcessId();
  int code = 0;
  for (const DWORD rights : {DWORD{PROCESS_VM_READ}, DWORD{PROCESS_VM_WRITE}, DWORD{PROCESS_DUP_HANDLE}}) {
    const TScopedHandle opened(OpenProcess(rights, FALSE, self));
    if (opened.Valid()) code = 1;
  }
  const TScopedHandle waited(OpenProcess(SYNCHRONIZE, FALSE, self));
  return waited.Valid() ? code : 2;
}

TEST(ProtectProcess, RefusesTheUsersProgramsTheMemoryButNotTheWait) {
  EXPECT_EXIT(std::_Exit(OpenProtectedSelf()), testing::ExitedWithCode(0), "");
}

TEST(SecretRoom, IsLocked) { EXPECT_TRUE(SecretRoomLocked()); }

}  // namespace

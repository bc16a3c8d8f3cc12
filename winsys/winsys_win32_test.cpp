/*
 * Exercises the Windows side against the real system: command lines, file associations, window
 * search, temporary folders, the search path and the registry. Helper programs are copied into
 * scratch folders or started in place, and their exit codes, recorded files or windows are
 * compared with what the functions report. Some tests need a prepared environment and skip
 * themselves without it. Those that change environment variables change them for the whole
 * process, so each puts the old values back before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "conlib/runerror.h"
#include "conlib/unicode.h"
#include "conlib/win32.h"
#include "conlib/window.h"
#include "helperpath.h"
#include "tests/support/scratch.h"
#include "winsys/winsys.h"

namespace {

std::string Utf8(const std::u16string& text) { return EncodeUtf8(text); }

TEST(RunAndWait, BuildsTheCommandLineFromQuotedProgramAndDocument) {
  struct TCase {
    std::u16string ProgramName;
    std::u16string Document;
    std::u16string ExtraParams;
    bool QuotedProgram;
    std::u16string DocumentPart;
  };
  // The first case has a blank only in the program's name, the second only in the document, whose
  // inner quote is doubled as well. The third shows that extra parameters are appended as given,
  // with their own quotes untouched.
  const TCase cases[] = {
      {u"kvx record.exe", u"doc.txt", u"", true, u"doc.txt"},
      {u"kvxrecord.exe", u"a b\"c.txt", u"", false, u"\"a b\"\"c.txt\""},
      {u"kvxrecord.exe", u"x", u"/p \"q r\"", false, u"x /p \"q r\""},
  };
  for (const TCase& c : cases) {
    TScratchFolder scratch;
    const std::u16string program = scratch.Text(c.ProgramName);
    std::filesystem::copy_file(HelperPath(u"kvx_record"), program);
    std::int32_t code = -1;
    EXPECT_TRUE(RunAndWait(c.Document, code, program, c.ExtraParams, scratch.Text(), false, kInfinite));
    // The unquoted cases hold only while the scratch folder's own path has no blank, since the
    // whole path is what gets quoted.
    const std::u16string programPart = c.QuotedProgram ? u"\"" + program + u"\"" : program;
    EXPECT_EQ(ReadBytes(scratch.Path() / u"record.txt"), Utf8(programPart + u" " + c.DocumentPart));
  }
}

TEST(RunAndWait, DocumentWithoutAssociationStartsNothing) {
  TScratchFolder scratch;
  const std::u16string document = scratch.Text(u"notes.kvxnone");
  std::filesystem::copy_file(HelperPath(u"kvx_exit"), document);
  std::int32_t code = -1;
  EXPECT_FALSE(RunAndWait(document, code, u"", u"", u"", false, kInfinite));
  // With no executable given, code is FindExecutableW's result. 31 means no association; being
  // below 32, it makes RunAndWait return before any process is started.
  EXPECT_EQ(code, 31);
}

// tests/winsys-wine.sh registers kvx_exit for the extension .kvxexit and says so in
// KOLVEX_ASSOCIATION_SET.
TEST(RunAndWait, StartsTheAssociatedProgram) {
  if (_wgetenv(L"KOLVEX_ASSOCIATION_SET") == nullptr) GTEST_SKIP() << "run by tests/winsys-wine.sh";
  struct TCase {
    std::u16string Name;
    bool Result;
    std::int32_t Code;
  };
  // A successful lookup first leaves a value above 32 in code, then the exit code replaces it. So
  // 3 here comes from the program that ran, not from a failed lookup.
  for (const TCase& c : {TCase{u"0.kvxexit", true, 0}, TCase{u"3.kvxexit", false, 3}}) {
    TScratchFolder scratch;
    const std::u16string document = scratch.Text(c.Name);
    std::filesystem::copy_file(HelperPath(u"kvx_exit"), document);
    std::int32_t code = -1;
    EXPECT_EQ(RunAndWait(document, code, u"", u"", u"", true, kInfinite), c.Result);
    EXPECT_EQ(code, c.Code);
  }
}

// Wine shows windows only with an X display; tests/winsys-wine.sh gives it one through Xvfb.
bool CanCreateWindows() {
  // The probe lacks WS_VISIBLE, so it never appears on screen, and it is destroyed at once to keep
  // it out of later window searches.
  const HWND probe = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                     nullptr, nullptr);
  if (probe != nullptr) DestroyWindow(probe);
  return probe != nullptr;
}

// The helper's window is hidden and the newest, so it usually stands first in Z order, where
// the search must see it too; Wine's own windows may come first now and then.
TEST(FindWindowByTitleEnd, SeesARealWindowUntilItCloses) {
  if (!CanCreateWindows()) GTEST_SKIP() << "no display for windows; run tests/winsys-wine.sh";
  // ShellExecuteW reports success by a value above 32. The title is quoted so that its blanks do
  // not split it into several arguments.
  EXPECT_GT(
      ShellOpen(kNoWindow, HelperPath(u"kvx_window"), u"\"a.txt - WordPad\"", u"", u"open", kSwShowNormal),
      32);
  TWindow found = kNoWindow;
  // The shell call can return before the helper has made its window, so the search is repeated
  // until it succeeds; found keeps the last result.
  EXPECT_TRUE(WaitUntil([&] { return (found = FindWindowByTitleEnd(u"a.txt - WordPad")) != kNoWindow; }));
  // With neither class nor title given, FindWindowW matches any top-level window and returns the
  // first in Z order. The handles are compared only if that one is the helper's.
  const HWND first = FindWindowW(nullptr, nullptr);
  wchar_t title[261] = {};
  GetWindowTextW(first, title, 261);
  if (std::wstring(title) == L"a.txt - WordPad") {
    EXPECT_EQ(reinterpret_cast<TWindow>(first), found);
  }
  // Any ending of the title is enough, but its case must match: "t - WordPad" finds the window,
  // "a.txt - wordpad" does not.
  EXPECT_EQ(FindWindowByTitleEnd(u"t - WordPad"), found);
  EXPECT_EQ(FindWindowByTitleEnd(u"a.txt - wordpad"), kNoWindow);
  // PostMessageW only queues the request, so the window's end has to be waited for too.
  PostMessageW(reinterpret_cast<HWND>(found), WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitUntil([] { return FindWindowByTitleEnd(u"a.txt - WordPad") == kNoWindow; }));
}

TEST(GetTempDir, EndsWithABackslash) {
  const std::u16string folder = GetTempDir();
  // This must stop the test, because back() on an empty string is undefined.
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), u'\\');
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// Sets an environment variable (nullptr: unsets it) for the scope, then puts the old value back.
class TScopedVariable {
 public:
  // The old value is copied because the pointer belongs to the C runtime. The name is kept as a
  // pointer only, so it must outlive the scope, as a literal does.
  TScopedVariable(const wchar_t* name, const wchar_t* value) : FName(name) {
    if (const wchar_t* old = _wgetenv(name)) FOld = old;
    SetEnvironmentVariableW(name, value);
  }
  TScopedVariable(const TScopedVariable&) = delete;
  TScopedVariable& operator=(const TScopedVariable&) = delete;
  ~TScopedVariable() { SetEnvironmentVariableW(FName, FOld ? FOld->c_str() : nullptr); }

 private:
  const wchar_t* FName;
  // Empty means that the variable was unset, and the destructor then unsets it again.
  std::optional<std::wstring> FOld;
};

// A relative folder would put the working copy in the current one: it counts as unset.
TEST(GetTempDirs, PassesOverRelativeFolders) {
  const wchar_t* profile = _wgetenv(L"USERPROFILE");
  ASSERT_NE(profile, nullptr);
  const std::u16string home = FromWide(profile) + u"\\";
  // "C:tmp" has a drive but no root, and "\temp" a root but no drive, so both are passed over and
  // the profile folder is used. "C:/Kolvex/x/../Temp" is absolute; GetFullPathNameW turns it into
  // C:\Kolvex\Temp before the closing backslash is added. The folders need not exist.
  const struct {
    const wchar_t* Tmp;
    const wchar_t* Temp;
    std::u16string Expected;
  } cases[] = {
      {L"C:\\Kolvex\\Tmp", L"C:\\Kolvex\\Temp", u"C:\\Kolvex\\Tmp\\"},
      {L".", L"C:\\Kolvex\\Temp\\", u"C:\\Kolvex\\Temp\\"},
      {L"tmp", L"C:/Kolvex/x/../Temp", u"C:\\Kolvex\\Temp\\"},
      {nullptr, L"\\\\server\\share\\temp", u"\\\\server\\share\\temp\\"},
      {L".", L"..", home},
      {L"C:tmp", L"\\temp", home},
      {nullptr, nullptr, home},
  };
  for (const auto& c : cases) {
    TScopedVariable tmp(L"TMP", c.Tmp);
    TScopedVariable temp(L"TEMP", c.Temp);
    EXPECT_EQ(Utf8(GetTempDir()), Utf8(c.Expected));
  }
}

TEST(GetSearchPathVariable, ReadsPathOrGivesEmptyText) {
  // The checks below are EXPECT, not ASSERT, so that a failed one still reaches the line that
  // restores the path.
  const std::u16string saved = GetSearchPathVariable();
  SetEnvironmentVariableW(L"PATH", L"C:\\a b;D:\\c");
  EXPECT_EQ(Utf8(GetSearchPathVariable()), "C:\\a b;D:\\c");
  SetEnvironmentVariableW(L"PATH", nullptr);
  EXPECT_EQ(GetSearchPathVariable(), u"");
  SetEnvironmentVariableW(L"PATH", WidePath(saved));
}

TEST(IsWindows64, AgreesWithTheWow64Folder) {
  if (sizeof(void*) == 8)
    GTEST_SKIP() << "a 64-bit process is never under WOW64; the 32-bit build checks this";
  wchar_t folder[MAX_PATH + 1] = {};
  // GetSystemWow64DirectoryW fails with 0 on 32-bit Windows, which gives an answer independent of
  // IsWow64Process.
  const bool hasWow64Folder = GetSystemWow64DirectoryW(folder, MAX_PATH) != 0;
  EXPECT_EQ(IsWindows64(), hasWow64Folder);
}

// tests/winsys-wine.sh sets the registry value in a scratch prefix and names the result
// this test must see in KOLVEX_REGISTRY_EXPECT: the folder, "<empty>", or "<error>" for a
// value of the wrong type.
TEST(GetProgramFilesDir, GivesTheRegistryValueAsSet) {
  const wchar_t* expected = _wgetenv(L"KOLVEX_REGISTRY_EXPECT");
  if (expected == nullptr) GTEST_SKIP() << "run by tests/winsys-wine.sh";
  if (FromWide(expected) == u"<error>") {
    try {
      GetProgramFilesDir();
      ADD_FAILURE() << "no error raised";
    } catch (const TRunError& error) {
      EXPECT_EQ(Utf8(error.Kind()), Utf8(kRegistryErrorKind));
      EXPECT_EQ(Utf8(error.Message()), "Ungültiger Datentyp für 'ProgramFilesDir'");
    }
    return;
  }
  const std::u16string folder = FromWide(expected) == u"<empty>" ? u"" : FromWide(expected);
  // GetProgramFilesDir adds a missing closing backslash, so the expected folder must be given with
  // one even if the registry value has none.
  EXPECT_EQ(Utf8(GetProgramFilesDir()), Utf8(folder));
}

}  // namespace

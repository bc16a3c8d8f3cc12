#include "winsys/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "conlib/win32.h"
// After the Windows header, which it needs.
#include <sddl.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

#include "tests/support/scratch.h"

namespace {

using Names = std::vector<std::string>;
using TFilesTest = TScratchTest;

bool Replace(const std::u16string& target, const std::string& bytes,
             TReplaceMode mode = TReplaceMode::KeepPermissions) {
  TReplacementFile file(target, mode);
  return file.Open() && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

// Sets a variable of the environment; an empty value removes it.
bool SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
  return ::_putenv_s(name, value) == 0;
#else
  return *value == '\0' ? ::unsetenv(name) == 0 : ::setenv(name, value, 1) == 0;
#endif
}

TEST_F(TFilesTest, FileExistsOnlyForFiles) {
  WriteBytes("file", "x");
  std::filesystem::create_directory(PathOf("folder"));
  EXPECT_TRUE(FileExists(TextPath("file")));
  EXPECT_FALSE(FileExists(TextPath("folder")));
  EXPECT_FALSE(FileExists(TextPath("missing")));
}

// What an input file's name leads to is told from the system's answer for that name: devices
// are no files, and a name the system refuses to look up tells why, not that it is missing.
TEST_F(TFilesTest, InputKindTellsWhatTheNameLeadsTo) {
  WriteBytes("file", "x");
  std::filesystem::create_directory(PathOf("folder"));
  struct TCase {
    std::u16string Path;
    TInputKind Kind;
    TFileCause Cause;
  };
  std::vector<TCase> cases = {
      {TextPath("file"), TInputKind::Regular, TFileCause::None},
      {TextPath("missing"), TInputKind::Missing, TFileCause::None},
      {TextPath("folder"), TInputKind::Missing, TFileCause::None},
      {TextPath("file/under"), TInputKind::Missing, TFileCause::None},
#ifdef _WIN32
      {GetFullPath(u"CON"), TInputKind::NotAFile, TFileCause::None},
      {GetFullPath(u"NUL"), TInputKind::NotAFile, TFileCause::None},
      {u"\\\\.\\COM1", TInputKind::NotAFile, TFileCause::None},
#else
      {u"/dev/null", TInputKind::NotAFile, TFileCause::None},
      {TextPath(std::string(4200, 'm')), TInputKind::Unreachable, TFileCause::NameTooLong},
#endif
  };
#ifndef _WIN32
  ASSERT_EQ(::mkfifo(PathOf("pipe").c_str(), 0600), 0);
  cases.push_back({TextPath("pipe"), TInputKind::NotAFile, TFileCause::None});
#endif
  for (const TCase& c : cases) {
    ClearFileFailure();
    EXPECT_EQ(InputKindOf(c.Path), c.Kind) << std::string(c.Path.begin(), c.Path.end()).substr(0, 80);
    EXPECT_EQ(LastFileFailure().Cause, c.Cause);
  }
}

TEST_F(TFilesTest, FullPathFormsAgainstCurrentFolder) {
  const auto expected = (std::filesystem::current_path() / "some.txt").u16string();
  EXPECT_EQ(GetFullPath(u"some.txt"), expected);
  EXPECT_EQ(GetFullPath(TextPath("a.txt")), TextPath("a.txt"));
}

TEST_F(TFilesTest, RemoveFileReportsWhetherItRemoved) {
  WriteBytes("file", "x");
  EXPECT_TRUE(RemoveFile(TextPath("file")));
  EXPECT_FALSE(RemoveFile(TextPath("file")));
}

TEST_F(TFilesTest, FileDigestIsTheDigestOfItsBytes) {
  EXPECT_FALSE(GetFileDigest(TextPath("missing")));
  const std::string bytes(3 << 20, 'x');
  WriteBytes("file", bytes + "abc");
  EXPECT_EQ(GetFileDigest(TextPath("file")), DigestOf((bytes + "abc").data(), bytes.size() + 3));
  WriteBytes("file", bytes + "abd");
  EXPECT_NE(GetFileDigest(TextPath("file")), DigestOf((bytes + "abc").data(), bytes.size() + 3));
}

TEST_F(TFilesTest, InputFileReadsSizeAndBytes) {
  TInputFile missing;
  EXPECT_FALSE(missing.Open(TextPath("missing")));
  WriteBytes("file", "abc");
  TInputFile file;
  ASSERT_TRUE(file.Open(TextPath("file")));
  std::uint64_t size = 0;
  char buffer[8] = {};
  std::size_t read = 0;
  EXPECT_TRUE(file.Size(size) && size == 3);
  EXPECT_TRUE(file.Read(buffer, sizeof buffer, read));
  EXPECT_EQ(std::string(buffer, read), "abc");
  EXPECT_TRUE(file.Read(buffer, sizeof buffer, read) && read == 0);
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(file.ReadDigest(), DigestOf("abc", 3));
}

TEST_F(TFilesTest, ReplacementWritesNewAndExistingTargets) {
  EXPECT_TRUE(Replace(TextPath("new"), "one"));
  WriteBytes("old", "old bytes");
  EXPECT_TRUE(Replace(TextPath("old"), "two"));
  EXPECT_EQ(ReadBytes("new"), "one");
  EXPECT_EQ(ReadBytes("old"), "two");
  EXPECT_EQ(FolderNames(), (Names{"new", "old"}));
}

TEST_F(TFilesTest, ReplacementWithoutCommitLeavesTargetAlone) {
  WriteBytes("target", "old");
  {
    TReplacementFile file(TextPath("target"));
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write("new", 3));
  }
  EXPECT_EQ(ReadBytes("target"), "old");
  EXPECT_EQ(FolderNames(), Names{"target"});
}

TEST_F(TFilesTest, ReplacementFailsWhereNoFileCanGo) {
  std::filesystem::create_directory(PathOf("folder"));
  EXPECT_FALSE(Replace(TextPath("folder"), "x"));
  EXPECT_FALSE(Replace(TextPath("missing/file"), "x"));
  EXPECT_EQ(FolderNames(), Names{"folder"});
  EXPECT_TRUE(std::filesystem::is_empty(PathOf("folder")));
}

TEST_F(TFilesTest, ReplacementKeepsPermissions) {
  WriteBytes("target", "old");
  const auto perms = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                     std::filesystem::perms::group_read;
  std::filesystem::permissions(PathOf("target"), perms);
  const auto before = std::filesystem::status(PathOf("target")).permissions();
  ASSERT_TRUE(Replace(TextPath("target"), "new"));
  EXPECT_EQ(std::filesystem::status(PathOf("target")).permissions(), before);
}

TEST_F(TFilesTest, EachFailingPrimitiveLeavesTargetIntact) {
  WriteBytes("target", "old");
  ClearFileFault();
  ASSERT_TRUE(Replace(TextPath("target"), "new"));
  const int primitives = FileOpCount();
  EXPECT_EQ(primitives, 5);  // open, write, flush, close, rename
  for (const bool persistent : {false, true}) {
    for (int nth = 1; nth <= primitives; ++nth) {
      WriteBytes("target", "old");
      InjectFileFault(nth, persistent);
      EXPECT_FALSE(Replace(TextPath("target"), "new")) << nth;
      EXPECT_EQ(ReadBytes("target"), "old") << nth;
      EXPECT_EQ(FolderNames(), Names{"target"}) << nth;
    }
  }
  ClearFileFault();
}

TEST_F(TFilesTest, IdentityTellsFilesAndTheirChangesApart) {
  EXPECT_FALSE(GetFileIdentity(TextPath("missing")));
  WriteBytes("file", "abc");
  WriteBytes("other", "abc");
  // Times set here, as the library's clock may be coarser than the file system's.
  const auto then = std::filesystem::last_write_time(PathOf("file")) - std::chrono::hours(1);
  std::filesystem::last_write_time(PathOf("file"), then);
  std::filesystem::last_write_time(PathOf("other"), then);
  const auto first = GetFileIdentity(TextPath("file"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Size, 3u);
  EXPECT_EQ(first->LinkCount, 1u);
  EXPECT_EQ(GetFileIdentity(TextPath("file")), first);
  EXPECT_NE(GetFileIdentity(TextPath("other")), first);
  std::filesystem::last_write_time(PathOf("file"), then - std::chrono::seconds(1));
  EXPECT_NE(GetFileIdentity(TextPath("file")), first);
  std::filesystem::last_write_time(PathOf("file"), then);
  EXPECT_EQ(GetFileIdentity(TextPath("file")), first);
  WriteBytes("file", "abcd");
  std::filesystem::last_write_time(PathOf("file"), then);
  EXPECT_NE(GetFileIdentity(TextPath("file")), first);
}

TEST_F(TFilesTest, IdentityCountsHardLinks) {
  WriteBytes("file", "abc");
  std::filesystem::create_hard_link(PathOf("file"), PathOf("second"));
  const auto identity = GetFileIdentity(TextPath("file"));
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->LinkCount, 2u);
  EXPECT_EQ(GetFileIdentity(TextPath("second")), identity);
}

TEST_F(TFilesTest, ResolveLinksGivesThePathOfAPlainFile) {
  WriteBytes("file", "x");
  EXPECT_EQ(ResolveLinks(TextPath("file")), TextPath("file"));
  EXPECT_EQ(ResolveLinks(TextPath("missing")), TextPath("missing"));
}

TEST_F(TFilesTest, EachRunFolderIsNewAndGoesWithItsFiles) {
  const std::u16string parent =
      FScratch.Text() + static_cast<char16_t>(std::filesystem::path::preferred_separator);
  const std::u16string first = CreateRunFolder(parent);
  const std::u16string second = CreateRunFolder(parent);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(first.substr(0, parent.size()), parent);
  std::ofstream(std::filesystem::path(first + u"notes_tmp.txt")) << "text";
  std::ofstream(std::filesystem::path(first + u"notes_tmp.txt~")) << "backup";
  EXPECT_TRUE(RemoveRunFolder(first));
  EXPECT_TRUE(RemoveRunFolder(second));
  EXPECT_EQ(FolderNames(), Names{});
  EXPECT_EQ(CreateRunFolder(TextPath("missing") +
                            static_cast<char16_t>(std::filesystem::path::preferred_separator)),
            u"");
}

// A replacement that must replace the file its caller read refuses, and says so, when another
// program has put a file of its own in that place; the file it read it replaces.
TEST_F(TFilesTest, ReplacementReplacesOnlyTheFileItMust) {
  WriteBytes("target", "read");
  const std::optional<TFileIdentity> read = GetFileIdentity(TextPath("target"));
  ASSERT_TRUE(read);
  WriteBytes("other", "another program's");
  std::filesystem::rename(PathOf("other"), PathOf("target"));
  TReplacementFile file(TextPath("target"));
  file.RequireTarget(*read, DigestOf("read", 4));
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.Write("new", 3));
  EXPECT_FALSE(file.Commit());
  EXPECT_TRUE(file.TargetChanged());
  EXPECT_EQ(ReadBytes("target"), "another program's");
  EXPECT_EQ(FolderNames(), Names{"target"});

  const std::optional<TFileIdentity> now = GetFileIdentity(TextPath("target"));
  ASSERT_TRUE(now);
  TReplacementFile again(TextPath("target"));
  again.RequireTarget(*now, DigestOf("another program's", 17));
  ASSERT_TRUE(again.Open());
  ASSERT_TRUE(again.Write("new", 3));
  EXPECT_TRUE(again.Commit());
  EXPECT_FALSE(again.TargetChanged());
  EXPECT_EQ(ReadBytes("target"), "new");
  EXPECT_EQ(FolderNames(), Names{"target"});
}

// A change in place that keeps the size and the time stamp (as within one tick of a file
// system's clock) leaves the identity as it was: the replacement tells it by the bytes, which
// it reads again where it checks. What it wrote it tells by their digest.
TEST_F(TFilesTest, ReplacementTellsAChangeByTheBytes) {
  WriteBytes("target", "read");
  const std::optional<TFileIdentity> read = GetFileIdentity(TextPath("target"));
  ASSERT_TRUE(read);
  ASSERT_TRUE(ChangeInPlaceKeepingIdentity(PathOf("target")));
  ASSERT_EQ(ReadBytes("target"), "reAd");
  for (const bool changed : {true, false}) {
    TReplacementFile file(TextPath("target"));
    file.RequireTarget(*read, changed ? DigestOf("read", 4) : DigestOf("reAd", 4));
    ASSERT_TRUE(file.Open());
    ASSERT_TRUE(file.Write("new", 3));
    EXPECT_EQ(file.Written(), DigestOf("new", 3));
    EXPECT_EQ(file.Commit(), !changed);
    EXPECT_EQ(file.TargetChanged(), changed);
    EXPECT_EQ(ReadBytes("target"), changed ? "reAd" : "new");
    EXPECT_EQ(FolderNames(), Names{"target"});
  }
}

// Of many replacements of one file read at once, one replaces it; every other one is told that
// the file is no longer the one read, or (Windows) cannot open it while the winner holds it.
TEST_F(TFilesTest, OneOfManyReplacementsOfAFileWins) {
  constexpr int kRounds = 30;
  constexpr int kRivals = 6;
  for (int round = 0; round < kRounds; ++round) {
    WriteBytes("target", "read");
    const std::optional<TFileIdentity> read = GetFileIdentity(TextPath("target"));
    ASSERT_TRUE(read);
    std::vector<int> outcome(kRivals, 0);  // 1: replaced, 2: told it changed, 3: could not open
    std::vector<std::thread> rivals;
    for (int i = 0; i < kRivals; ++i) {
      rivals.emplace_back([&, i] {
        TReplacementFile file(TextPath("target"));
        file.RequireTarget(*read, DigestOf("read", 4));
        const std::string bytes = "rival " + std::to_string(i);
        if (!file.Open() || !file.Write(bytes.data(), bytes.size())) {
          outcome[i] = 3;
          return;
        }
        outcome[i] = file.Commit() ? 1 : file.TargetChanged() ? 2 : 0;
      });
    }
    for (std::thread& rival : rivals) rival.join();
    ASSERT_EQ(std::count(outcome.begin(), outcome.end(), 1), 1) << "round " << round;
    ASSERT_EQ(std::count(outcome.begin(), outcome.end(), 0), 0) << "round " << round;
    const int winner = static_cast<int>(std::find(outcome.begin(), outcome.end(), 1) - outcome.begin());
    ASSERT_EQ(ReadBytes("target"), "rival " + std::to_string(winner));
    ASSERT_EQ(FolderNames(), Names{"target"});
  }
}

// The run's folder goes with all an editor left in it: backups, swap files, a subfolder with a
// copy, read-only ones too.
TEST_F(TFilesTest, RunFolderGoesWhole) {
  const std::u16string parent =
      FScratch.Text() + static_cast<char16_t>(std::filesystem::path::preferred_separator);
  const std::u16string folder = CreateRunFolder(parent);
  ASSERT_FALSE(folder.empty());
  const std::filesystem::path root(folder);
  std::filesystem::create_directories(root / ".sicherung" / "tief");
  std::ofstream(root / "notes_tmp.txt") << "text";
  std::ofstream(root / ".notes_tmp.txt.swp") << "swap";
  std::ofstream(root / ".sicherung" / "notes_tmp.txt") << "backup";
  std::ofstream(root / ".sicherung" / "tief" / "notes_tmp.txt~") << "backup";
  std::filesystem::permissions(root / ".sicherung" / "notes_tmp.txt", std::filesystem::perms::owner_read);
  std::filesystem::permissions(root / ".sicherung" / "tief",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  EXPECT_TRUE(RemoveRunFolder(folder));
  EXPECT_EQ(FolderNames(), Names{});
}

// Files that look like a new file of another run are the user's as far as a run can tell:
// whether a replacement succeeds, fails or is given up, they stay as they are.
TEST_F(TFilesTest, ReplacementLeavesLookAlikeFilesAlone) {
  const Names lookAlikes{".kolvex-1-00000001", ".kolvex-7ffffff0-1", ".kolvex-ffffffff-abc"};
  for (const std::string& name : lookAlikes) WriteBytes(name, "the user's " + name);
  WriteBytes("target", "old");
  ASSERT_TRUE(Replace(TextPath("target"), "new"));
  {
    TReplacementFile dropped(TextPath("target"));
    ASSERT_TRUE(dropped.Open());
  }
  InjectFileFault(3, false);
  EXPECT_FALSE(Replace(TextPath("target"), "newer"));
  ClearFileFault();
  ASSERT_TRUE(Replace(TextPath(lookAlikes[0]), "replaced itself"));
  Names expected = lookAlikes;
  expected.push_back("target");
  EXPECT_EQ(FolderNames(), expected);
  EXPECT_EQ(ReadBytes(lookAlikes[0]), "replaced itself");
  for (std::size_t i = 1; i < lookAlikes.size(); ++i)
    EXPECT_EQ(ReadBytes(lookAlikes[i]), "the user's " + lookAlikes[i]);
  EXPECT_EQ(ReadBytes("target"), "new");
}

// A failed step tells what it failed to do with which file, and why.
TEST_F(TFilesTest, FailuresTellTheFileTheStepAndTheCause) {
  ClearFileFailure();
  EXPECT_EQ(LastFileFailure().Cause, TFileCause::None);
  TInputFile missing;
  EXPECT_FALSE(missing.Open(TextPath("missing")));
  TFileFailure failure = LastFileFailure();
  EXPECT_EQ(failure.Action, TFileAction::Read);
  EXPECT_EQ(failure.Path, TextPath("missing"));
  EXPECT_EQ(failure.Cause, TFileCause::NotFound);
  EXPECT_NE(failure.Code, 0);
  EXPECT_FALSE(Replace(TextPath("missing/file"), "x"));
  failure = LastFileFailure();
  EXPECT_EQ(failure.Action, TFileAction::Create);
  EXPECT_EQ(failure.Path, TextPath("missing/file"));
  EXPECT_EQ(failure.Cause, TFileCause::NotFound);
  WriteBytes("target", "old");
  const struct {
    int nth;
    TFileAction action;
  } steps[] = {{1, TFileAction::Replace},
               {2, TFileAction::Write},
               {3, TFileAction::Write},
               {4, TFileAction::Write},
               {5, TFileAction::Replace}};
  for (const auto& step : steps) {
    ClearFileFailure();
    InjectFileFault(step.nth, false, CodeOfCause(TFileCause::NoSpace));
    EXPECT_FALSE(Replace(TextPath("target"), "new"));
    ClearFileFault();
    failure = LastFileFailure();
    EXPECT_EQ(failure.Action, step.action) << step.nth;
    EXPECT_EQ(failure.Cause, TFileCause::NoSpace) << step.nth;
    EXPECT_EQ(failure.Path, TextPath("target")) << step.nth;
  }
  EXPECT_EQ(ReadBytes("target"), "old");
}

// A run that dies while writing (killed, or the machine stopped) leaves no new file behind, so no
// later run has to guess which files were such. The dying child finds the folder by the
// environment, as a child of a Windows death test runs the test anew in a process of its own.
TEST_F(TFilesTest, UnfinishedReplacementGoesWithItsRun) {
  WriteBytes("target", "old");
  // A Windows child inherits the parent's folder and keeps it.
  const bool parent = std::getenv("KOLVEX_TEST_DYING_RUN") == nullptr;
  if (parent) {
    ASSERT_TRUE(SetEnvironment("KOLVEX_TEST_DYING_RUN", FScratch.Path().string().c_str()));
  }
  EXPECT_EXIT(
      {
        const std::u16string target =
            (std::filesystem::path(std::getenv("KOLVEX_TEST_DYING_RUN")) / "target").u16string();
        TReplacementFile file(target);
        if (file.Open() && file.Write("new", 3)) std::_Exit(7);
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(7), "");
  if (parent) SetEnvironment("KOLVEX_TEST_DYING_RUN", "");
  EXPECT_EQ(FolderNames(), Names{"target"});
  EXPECT_EQ(ReadBytes("target"), "old");
}

#ifdef _WIN32

TEST(FileCause, Win32CodesStandForTheirCauses) {
  const std::pair<DWORD, TFileCause> cases[] = {
      {ERROR_DISK_FULL, TFileCause::NoSpace},
      {ERROR_HANDLE_DISK_FULL, TFileCause::NoSpace},
      {1295, TFileCause::QuotaExceeded},  // ERROR_DISK_QUOTA_EXCEEDED
      {ERROR_WRITE_PROTECT, TFileCause::ReadOnlyFileSystem},
      {ERROR_ACCESS_DENIED, TFileCause::AccessDenied},
      {ERROR_SHARING_VIOLATION, TFileCause::AccessDenied},
      {ERROR_LOCK_VIOLATION, TFileCause::AccessDenied},
      {ERROR_FILENAME_EXCED_RANGE, TFileCause::NameTooLong},
      {ERROR_FILE_NOT_FOUND, TFileCause::NotFound},
      {ERROR_PATH_NOT_FOUND, TFileCause::NotFound},
      {ERROR_IO_DEVICE, TFileCause::Other},
  };
  for (const auto& [code, cause] : cases)
    EXPECT_EQ(FileCauseOf(static_cast<std::int32_t>(code)), cause) << code;
}

TEST_F(TFilesTest, ResetFileAttributesMakesWritable) {
  WriteBytes("file", "x");
  std::filesystem::permissions(PathOf("file"), std::filesystem::perms::owner_read);
  ResetFileAttributes(TextPath("file"));
  const auto perms = std::filesystem::status(PathOf("file")).permissions();
  EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
}

// Cleared to write the file, read-only, hidden and system come back, whether the file was
// replaced meanwhile or not.
TEST_F(TFilesTest, RestoredAttributesOutliveAReplacement) {
  constexpr std::uint32_t kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  for (const bool replace : {false, true}) {
    WriteBytes("file", "x");
    // Read-only last, as Wine takes no other attribute from an ordinary user on a read-only file.
    ASSERT_TRUE(SetFileAttributesW(PathOf("file").c_str(), kKept & ~FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(PathOf("file").c_str(), kKept));
    const std::uint32_t old = ResetFileAttributes(TextPath("file"));
    EXPECT_EQ(old & kKept, kKept);
    EXPECT_EQ(GetFileAttributesW(PathOf("file").c_str()) & kKept, 0u);
    if (replace) {
      ASSERT_TRUE(Replace(TextPath("file"), "new"));
    }
    RestoreFileAttributes(TextPath("file"), old);
    EXPECT_EQ(GetFileAttributesW(PathOf("file").c_str()) & kKept, kKept) << replace;
    SetFileAttributesW(PathOf("file").c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

std::wstring DaclOf(const std::filesystem::path& path) {
  DWORD size = 0;
  GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<BYTE> descriptor(size);
  if (size == 0 || !GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), size, &size))
    return L"<none>";
  LPWSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &text, nullptr))
    return L"<none>";
  const std::wstring result = text;
  LocalFree(text);
  return result;
}

// A replacement has the old file's access rights, not those its folder would give it.
TEST_F(TFilesTest, ReplacementKeepsTheAccessRights) {
  WriteBytes("target", "old");
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;WD)(A;;FR;;;BU)",
                                                                   SDDL_REVISION_1, &descriptor, nullptr));
  const bool set = SetFileSecurityW(PathOf("target").c_str(), DACL_SECURITY_INFORMATION, descriptor);
  LocalFree(descriptor);
  ASSERT_TRUE(set);
  const std::wstring dacl = DaclOf(PathOf("target"));
  ASSERT_NE(dacl, L"<none>");
  ASSERT_TRUE(Replace(TextPath("target"), "new"));
  EXPECT_EQ(ReadBytes("target"), "new");
  EXPECT_EQ(DaclOf(PathOf("target")), dacl);
}

TEST_F(TFilesTest, ReplacementRefusesTargetOpenForWriting) {
  WriteBytes("target", "old");
  std::ofstream writer(PathOf("target"), std::ios::app);
  ASSERT_TRUE(writer.is_open());
  TReplacementFile file(TextPath("target"));
  ClearFileFailure();
  EXPECT_FALSE(file.Open());
  EXPECT_EQ(LastFileFailure().Cause, TFileCause::AccessDenied);
  EXPECT_EQ(LastFileFailure().Action, TFileAction::Replace);
}

TEST_F(TFilesTest, ReplacementKeepsOthersFromWritingTarget) {
  WriteBytes("target", "old");
  TReplacementFile file(TextPath("target"));
  ASSERT_TRUE(file.Open());
  EXPECT_FALSE(std::ofstream(PathOf("target"), std::ios::app).is_open());
}

// Windows opens a read-only file to rename and delete it; Wine, which keeps the attribute in
// the file's mode, lets only root do so.
bool SystemOpensReadOnlyFileToReplace(const std::filesystem::path& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

TEST_F(TFilesTest, ReplacementWorksOverReadOnlyTarget) {
  WriteBytes("target", "old");
  std::filesystem::permissions(PathOf("target"), std::filesystem::perms::owner_read);
  if (!SystemOpensReadOnlyFileToReplace(PathOf("target")))
    GTEST_SKIP() << "this system opens no read-only file to rename or delete it (Wine but as root)";
  EXPECT_TRUE(Replace(TextPath("target"), "new"));
  EXPECT_EQ(ReadBytes("target"), "new");
}

#else

TEST(FileCause, ErrnoCodesStandForTheirCauses) {
  const std::pair<int, TFileCause> cases[] = {
      {ENOSPC, TFileCause::NoSpace},
      {EDQUOT, TFileCause::QuotaExceeded},
      {EROFS, TFileCause::ReadOnlyFileSystem},
      {EACCES, TFileCause::AccessDenied},
      {EPERM, TFileCause::AccessDenied},
      {ENAMETOOLONG, TFileCause::NameTooLong},
      {ENOENT, TFileCause::NotFound},
      {ENOTDIR, TFileCause::NotFound},
      {EIO, TFileCause::Other},
  };
  for (const auto& [code, cause] : cases) EXPECT_EQ(FileCauseOf(code), cause) << code;
}

TEST_F(TFilesTest, ResetFileAttributesChangesNoPermission) {
  WriteBytes("file", "x");
  std::filesystem::permissions(PathOf("file"), std::filesystem::perms::owner_read);
  ResetFileAttributes(TextPath("file"));
  EXPECT_EQ(std::filesystem::status(PathOf("file")).permissions(), std::filesystem::perms::owner_read);
}

TEST_F(TFilesTest, ResolveLinksFollowsEveryLink) {
  std::filesystem::create_directory(PathOf("real"));
  WriteBytes("real/file", "x");
  std::filesystem::create_directory_symlink(PathOf("real"), PathOf("folder"));
  std::filesystem::create_symlink(PathOf("folder/file"), PathOf("first"));
  std::filesystem::create_symlink("first", PathOf("second"));
  EXPECT_EQ(ResolveLinks(TextPath("second")), TextPath("real/file"));
}

// Private whatever the umask: one that takes the owner's write bit away would leave a folder
// no working copy can be made in.
TEST_F(TFilesTest, RunFolderAndPrivateFileAreTheUsersAloneUnderAnyUmask) {
  for (const mode_t mask : {022, 0277, 0777, 0}) {
    const mode_t old = ::umask(mask);
    const std::u16string folder = CreateRunFolder(FScratch.Text() + u"/");
    const bool written = !folder.empty() && Replace(folder + u"copy.txt", "text", TReplaceMode::PrivateFile);
    ::umask(old);
    ASSERT_FALSE(folder.empty()) << mask;
    EXPECT_TRUE(written) << mask;
    EXPECT_EQ(std::filesystem::status(std::filesystem::path(folder)).permissions(),
              std::filesystem::perms::owner_all)
        << mask;
    EXPECT_EQ(std::filesystem::status(std::filesystem::path(folder + u"copy.txt")).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << mask;
    EXPECT_TRUE(RemoveRunFolder(folder));
  }
}

TEST_F(TFilesTest, UnfinishedReplacementHasNoName) {
  WriteBytes("target", "old");
  TReplacementFile file(TextPath("target"));
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.Write("new", 3));
  EXPECT_EQ(FolderNames(), Names{"target"});
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(FolderNames(), Names{"target"});
  EXPECT_EQ(ReadBytes("target"), "new");
}

TEST_F(TFilesTest, ReplacementRefusesTargetChangedMeanwhile) {
  WriteBytes("target", "old");
  TReplacementFile file(TextPath("target"));
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.Write("new", 3));
  WriteBytes("target", "from another program");
  EXPECT_FALSE(file.Commit());
  EXPECT_TRUE(file.TargetChanged());
  EXPECT_EQ(ReadBytes("target"), "from another program");
  EXPECT_EQ(FolderNames(), Names{"target"});
}

// A file whose lock another run keeps past all waiting is told as held by another program.
TEST_F(TFilesTest, ReplacementOfAFileAnotherRunHoldsIsDenied) {
  WriteBytes("target", "old");
  TReplacementFile file(TextPath("target"));
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.Write("new", 3));
  const int held = ::open(PathOf("target").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ClearFileFailure();
  EXPECT_FALSE(file.Commit());
  ::close(held);
  EXPECT_FALSE(file.TargetChanged());
  EXPECT_EQ(LastFileFailure().Cause, TFileCause::AccessDenied);
  EXPECT_EQ(ReadBytes("target"), "old");
}

// Links in the run's folder are removed as links: what they lead to outside it stays.
TEST_F(TFilesTest, RunFolderGoesWithoutFollowingLinksOut) {
  std::filesystem::create_directory(PathOf("outside"));
  WriteBytes("outside/kept.txt", "kept");
  const std::u16string folder = CreateRunFolder(FScratch.Text() + u"/");
  ASSERT_FALSE(folder.empty());
  const std::filesystem::path root(folder);
  std::filesystem::create_directory(root / "sub");
  std::filesystem::create_directory_symlink(PathOf("outside"), root / "folder-link");
  std::filesystem::create_directory_symlink(PathOf("outside"), root / "sub" / "folder-link");
  std::filesystem::create_symlink(PathOf("outside/kept.txt"), root / "file-link");
  EXPECT_TRUE(RemoveRunFolder(folder));
  EXPECT_EQ(FolderNames(), Names{"outside"});
  EXPECT_EQ(ReadBytes("outside/kept.txt"), "kept");
}

std::string Attribute(const std::filesystem::path& path, const char* name) {
  char value[256];
  const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
  return size < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(size));
}

TEST_F(TFilesTest, ReplacementKeepsOwnerGroupAndModeBits) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  WriteBytes("target", "old");
  ASSERT_EQ(::chown(PathOf("target").c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(PathOf("target").c_str(), 02640), 0);
  ASSERT_TRUE(Replace(TextPath("target"), "new"));
  struct stat info {};
  ASSERT_EQ(::stat(PathOf("target").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 1234u);
  EXPECT_EQ(info.st_gid, 5678u);
  EXPECT_EQ(info.st_mode & 07777, 02640u);
}

// FAT through FUSE sets no mode (chmod says ENOSYS), and every file there has the one its mount
// gives: a replacement whose mode is that one already needs no chmod and is no failure.
TEST_F(TFilesTest, AModeTheFileSystemCannotSetButHasIsNoRefusal) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a FAT image through FUSE needs root";
  if (std::system("command -v fusefat >/dev/null && command -v mkfs.vfat >/dev/null && test -c /dev/fuse") !=
      0)
    GTEST_SKIP() << "no fusefat, mkfs.vfat or /dev/fuse here";
  const std::string image = PathOf("fat.img").string(), mount = PathOf("fat").string();
  std::filesystem::create_directory(mount);
  const std::string make = "truncate -s 4M " + image + " && mkfs.vfat " + image +
                           " >/dev/null && fusefat -o rw+ " + image + " " + mount + " >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  WriteBytes("fat/f.txt", "old");
  EXPECT_NE(::chmod(PathOf("fat/f.txt").c_str(), 0600), 0);
  EXPECT_TRUE(Replace(TextPath("fat/f.txt"), "new"));
  EXPECT_EQ(ReadBytes("fat/f.txt"), "new");
  EXPECT_EQ(std::system(("umount " + mount).c_str()), 0);
}

// A file of the kernel's file system cannot get a new file beside it: that is what stands in
// the way, not a missing file. An ordinary user may not write it in the first place.
TEST_F(TFilesTest, ReplacementTellsWhatStandsInTheWayOfAKernelFile) {
  ClearFileFailure();
  TReplacementFile file(u"/proc/version");
  EXPECT_FALSE(file.Open());
  EXPECT_EQ(LastFileFailure().Cause, ::geteuid() == 0 ? TFileCause::NoNewFiles : TFileCause::AccessDenied);
  EXPECT_EQ(LastFileFailure().Action, TFileAction::Replace);
}

// As another user than root: a file the user may not write is not replaced, even where the
// folder would allow it, nor another user's file in a folder with the sticky bit; one the user
// may write is, and then belongs to the user, and so is the user's own read-only file, which
// keeps its mode and attributes.
TEST_F(TFilesTest, ReplacementNeedsTheRightToWriteTheTarget) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::filesystem::permissions(FScratch.Path(), std::filesystem::perms::all);
  std::filesystem::create_directory(PathOf("shared"));
  ::chmod(PathOf("shared").c_str(), 01777);
  struct TCase {
    const char* Name;
    mode_t Mode;
    uid_t Owner;
    bool Replaced;
  };
  const TCase cases[] = {
      {"locked", 0444, 0, false},
      {"open", 0666, 0, true},
      {"own", 0444, 65534, true},
      {"shared/theirs", 0666, 0, false},
  };
  for (const TCase& c : cases) {
    WriteBytes(c.Name, "old");
    ::chown(PathOf(c.Name).c_str(), c.Owner, c.Owner);
    ::chmod(PathOf(c.Name).c_str(), c.Mode);
  }
  const bool attribute = ::setxattr(PathOf("own").c_str(), "user.kolvex", "Wert", 4, 0) == 0;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool right = ::setgid(65534) == 0 && ::setuid(65534) == 0;
    for (const TCase& c : cases) {
      ClearFileFailure();
      right = right && Replace(TextPath(c.Name), "new") == c.Replaced &&
              (c.Replaced || LastFileFailure().Cause == TFileCause::AccessDenied);
    }
    ::_exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (const TCase& c : cases) {
    EXPECT_EQ(ReadBytes(c.Name), c.Replaced ? "new" : "old") << c.Name;
    EXPECT_EQ(std::filesystem::status(PathOf(c.Name)).permissions(),
              static_cast<std::filesystem::perms>(c.Mode))
        << c.Name;
  }
  if (attribute) {
    EXPECT_EQ(Attribute(PathOf("own"), "user.kolvex"), "Wert");
  }
  EXPECT_EQ(FolderNames(), (Names{"locked", "open", "own", "shared"}));
}

// An append-only or immutable file cannot be renamed over, by root neither: refused before a
// new file is made, with the cause, and left as it was.
TEST_F(TFilesTest, AppendOnlyAndImmutableFilesAreRefusedBeforeAnythingIsWritten) {
  for (const int flag : {FS_APPEND_FL, FS_IMMUTABLE_FL}) {
    WriteBytes("fixed", "old");
    const int fd = ::open(PathOf("fixed").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int flags = flag;
    const bool set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (!set) {
      ::close(fd);
      GTEST_SKIP() << "setting the flag needs root and a file system that keeps it";
    }
    ClearFileFailure();
    TReplacementFile file(TextPath("fixed"), TReplaceMode::KeepPermissions);
    EXPECT_FALSE(file.Open()) << flag;
    EXPECT_EQ(LastFileFailure().Cause, TFileCause::AccessDenied);
    EXPECT_EQ(FolderNames(), Names{"fixed"});
    flags = 0;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    EXPECT_EQ(ReadBytes("fixed"), "old");
    std::filesystem::remove(PathOf("fixed"));
  }
}

// The user's own read-only file is replaced and stays read-only, with its attributes, as the
// Windows program does with the read-only attribute.
TEST_F(TFilesTest, ReadOnlyFileIsReplacedAndStaysReadOnly) {
  WriteBytes("target", "old");
  const bool attribute = ::setxattr(PathOf("target").c_str(), "user.kolvex", "Wert", 4, 0) == 0;
  ASSERT_EQ(::chmod(PathOf("target").c_str(), 0444), 0);
  ASSERT_TRUE(Replace(TextPath("target"), "new"));
  EXPECT_EQ(ReadBytes("target"), "new");
  EXPECT_EQ(std::filesystem::status(PathOf("target")).permissions(),
            static_cast<std::filesystem::perms>(0444));
  if (attribute) {
    EXPECT_EQ(Attribute(PathOf("target"), "user.kolvex"), "Wert");
  }
}

TEST_F(TFilesTest, PrivateReplacementIsForTheOwnerOnly) {
  WriteBytes("target", "old");
  std::filesystem::permissions(PathOf("target"), std::filesystem::perms::all);
  ASSERT_TRUE(Replace(TextPath("target"), "new", TReplaceMode::PrivateFile));
  const auto perms = std::filesystem::status(PathOf("target")).permissions();
  EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The ACL and the user's attributes go with the file; where one cannot, the file is not
// replaced and the failure says why.
TEST_F(TFilesTest, ReplacementKeepsTheAclAndUserAttributes) {
  WriteBytes("target", "old");
  const std::string target = PathOf("target").string();
  if (::setxattr(target.c_str(), "user.kolvex", "Wert", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
  const std::string grant = "setfacl -m u:65534:rw " + target + " 2>/dev/null";
  if (std::system(grant.c_str()) != 0) GTEST_SKIP() << "no setfacl or no ACLs here";
  const std::string acl = Attribute(target, "system.posix_acl_access");
  ASSERT_NE(acl, "<none>");
  ASSERT_TRUE(Replace(TextPath("target"), "new"));
  EXPECT_EQ(ReadBytes("target"), "new");
  EXPECT_EQ(Attribute(target, "user.kolvex"), "Wert");
  EXPECT_EQ(Attribute(target, "system.posix_acl_access"), acl);
  // The first primitive is the open, the second the copy of an attribute that must be kept.
  for (const int nth : {2, 3}) {
    InjectFileFault(nth, false);
    TReplacementFile file(TextPath("target"));
    EXPECT_FALSE(file.Open());
    EXPECT_EQ(LastFileFailure().Cause, TFileCause::AttributesNotKept);
    ClearFileFault();
  }
  EXPECT_EQ(ReadBytes("target"), "new");
  EXPECT_EQ(Attribute(target, "user.kolvex"), "Wert");
}

TEST_F(TFilesTest, ReplacementReplacesLinkNotLinkedFile) {
  WriteBytes("linked", "linked");
  std::filesystem::create_symlink(PathOf("linked"), PathOf("target"));
  ASSERT_TRUE(Replace(TextPath("target"), "new"));
  EXPECT_FALSE(std::filesystem::is_symlink(PathOf("target")));
  EXPECT_EQ(ReadBytes("target"), "new");
  EXPECT_EQ(ReadBytes("linked"), "linked");
}

#endif

}  // namespace

#include "winsys/files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/scratch.h"

namespace {

using Names = std::vector<std::string>;
using TFilesTest = TScratchTest;

bool Replace(const std::u16string& target, const std::string& bytes,
             TReplaceMode mode = TReplaceMode::KeepPermissions) {
  TReplacementFile file(target, mode);
  return file.Open() && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

TEST_F(TFilesTest, FileExistsOnlyForFiles) {
  WriteBytes("file", "x");
  std::filesystem::create_directory(PathOf("folder"));
  EXPECT_TRUE(FileExists(TextPath("file")));
  EXPECT_FALSE(FileExists(TextPath("folder")));
  EXPECT_FALSE(FileExists(TextPath("missing")));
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

TEST_F(TFilesTest, LastWriteTimeFollowsTheFile) {
  EXPECT_FALSE(GetLastWriteTime(TextPath("missing")));
  WriteBytes("file", "x");
  const auto then = std::filesystem::last_write_time(PathOf("file"));
  std::filesystem::last_write_time(PathOf("file"), then - std::chrono::seconds(10));
  const auto earlier = GetLastWriteTime(TextPath("file"));
  std::filesystem::last_write_time(PathOf("file"), then);
  const auto later = GetLastWriteTime(TextPath("file"));
  ASSERT_TRUE(earlier && later);
  EXPECT_LT(*earlier, *later);
}

TEST_F(TFilesTest, ResetFileAttributesMakesWritable) {
  WriteBytes("file", "x");
  std::filesystem::permissions(PathOf("file"), std::filesystem::perms::owner_read);
  ResetFileAttributes(TextPath("file"));
  const auto perms = std::filesystem::status(PathOf("file")).permissions();
  EXPECT_NE(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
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

#ifdef _WIN32

TEST_F(TFilesTest, ReplacementRefusesTargetOpenForWriting) {
  WriteBytes("target", "old");
  std::ofstream writer(PathOf("target"), std::ios::app);
  ASSERT_TRUE(writer.is_open());
  TReplacementFile file(TextPath("target"));
  EXPECT_FALSE(file.Open());
}

TEST_F(TFilesTest, ReplacementKeepsOthersFromWritingTarget) {
  WriteBytes("target", "old");
  TReplacementFile file(TextPath("target"));
  ASSERT_TRUE(file.Open());
  EXPECT_FALSE(std::ofstream(PathOf("target"), std::ios::app).is_open());
}

TEST_F(TFilesTest, ReplacementWorksOverReadOnlyTarget) {
  WriteBytes("target", "old");
  std::filesystem::permissions(PathOf("target"), std::filesystem::perms::owner_read);
  EXPECT_TRUE(Replace(TextPath("target"), "new"));
  EXPECT_EQ(ReadBytes("target"), "new");
}

#else

TEST_F(TFilesTest, PrivateReplacementIsForTheOwnerOnly) {
  WriteBytes("target", "old");
  std::filesystem::permissions(PathOf("target"), std::filesystem::perms::all);
  ASSERT_TRUE(Replace(TextPath("target"), "new", TReplaceMode::PrivateFile));
  const auto perms = std::filesystem::status(PathOf("target")).permissions();
  EXPECT_EQ(perms, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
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

/*
 * Runs the POSIX functions against the real system: tests set environment variables and the
 * current folder, call the function and compare what it gives, in several cases after starting a
 * real child. The kvx_record helper writes its arguments to record.txt in its working folder, so a
 * test can tell whether it ran and what it was given. Environment and current folder belong to the
 * whole process, so scoped objects put them back, and these tests must not run side by side in
 * threads of one process.
 */
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "conlib/unicode.h"
#include "conlib/window.h"
#include "helperpath.h"
#include "tests/support/scratch.h"
#include "winsys/editors_posix.h"
#include "winsys/shellwords_posix.h"
#include "winsys/winsys.h"

namespace {

// Sets or unsets an environment variable for one test and puts the old value back.
class TScopedVariable {
 public:
  TScopedVariable(const char* name, const std::optional<std::string>& value) : FName(name) {
    // The old value is copied before Apply runs, because setenv may overwrite or move the text
    // getenv pointed to.
    if (const char* old = std::getenv(name)) FOld = old;
    Apply(value);
  }
  TScopedVariable(const TScopedVariable&) = delete;
  TScopedVariable& operator=(const TScopedVariable&) = delete;
  ~TScopedVariable() { Apply(FOld); }

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value) {
      setenv(FName, value->c_str(), 1);
    } else {
      unsetenv(FName);
    }
  }
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* FName;
  // No value means the variable was unset, which differs from set but empty; the destructor then
  // unsets it again.
  std::optional<std::string> FOld;
};

std::string Native(const std::u16string& text) { return EncodeFileNameBytes(text); }

struct TSplitCase {
  std::string Text;
  bool Valid;
  std::vector<std::string> Words;
};

TEST(SplitShellWords, SplitsAsTheShellDoes) {
  // Read the rows through the C++ escapes: "a\\\nb \\\n" is a, backslash, line feed, b, blank,
  // backslash, line feed. The first pair joins a and b, the blank ends the word, and the last pair
  // starts no new one, so only ab comes out.
  const TSplitCase cases[] = {
      {"", true, {}},
      {"  \t ", true, {}},
      {"vi", true, {"vi"}},
      {"code --wait", true, {"code", "--wait"}},
      {" a\tb\nc ", true, {"a", "b", "c"}},
      {"'/opt/my editor/ed' -n", true, {"/opt/my editor/ed", "-n"}},
      {"\"a b\"c d", true, {"a bc", "d"}},
      {"'a\\b' \"a\\b\" a\\b", true, {"a\\b", "a\\b", "ab"}},
      {"\"x\\\"y\\\\z\\$\"", true, {"x\"y\\z$"}},
      {"a\\ b", true, {"a b"}},
      {"a\\\nb \\\n", true, {"ab"}},
      {"'' \"\"", true, {"", ""}},
      {"$HOME;rm *", true, {"$HOME;rm", "*"}},
      {"a\\", true, {"a\\"}},
      {"'open", false, {}},
      {"\"open", false, {}},
  };
  for (const TSplitCase& c : cases) {
    // The stale entry shows that a successful split replaces the list instead of adding to it; for
    // empty text it has to vanish.
    std::vector<std::string> words = {"old"};
    EXPECT_EQ(SplitShellWords(c.Text, words), c.Valid) << c.Text;
    if (c.Valid) {
      EXPECT_EQ(words, c.Words) << c.Text;
    }
  }
}

// /dev/shm is taken where it is a memory file system, as on nearly every Linux machine.
std::vector<std::string> MemoryFolder() {
  struct statfs system {};
  if (statfs("/dev/shm", &system) != 0 || system.f_type != TMPFS_MAGIC) return {};
  return {"/dev/shm/"};
}

std::vector<std::string> NativeList(const std::vector<std::u16string>& folders) {
  std::vector<std::string> result;
  for (const std::u16string& folder : folders) result.push_back(Native(folder));
  return result;
}

TEST(GetTempDirs, AnOwnRuntimeFolderThenMemoryThenAnAbsoluteTmpdirElseTmp) {
  TScratchFolder scratch;
  const std::string own = Native(scratch.Text());
  const std::vector<std::string> shm = MemoryFolder();
  // Builds the expected order, without first where the runtime folder must be passed over. With
  // /dev/shm in memory, list(own + "/", "/var/x/") is the scratch folder, /dev/shm/ and /var/x/.
  const auto list = [&](std::optional<std::string> first, const std::string& last) {
    std::vector<std::string> folders;
    if (first) folders.push_back(*first);
    folders.insert(folders.end(), shm.begin(), shm.end());
    folders.push_back(last);
    return folders;
  };
  struct TCase {
    std::optional<std::string> Runtime, Tmpdir;
    std::vector<std::string> Expected;
  };
  // /var/x need not exist, as TMPDIR is only tested for its leading slash, while the runtime
  // folder must exist and belong to the user. Values with and without a trailing slash must both
  // end in exactly one.
  const TCase cases[] = {
      {own, "/var/x", list(own + "/", "/var/x/")},
      {own + "/", std::nullopt, list(own + "/", "/tmp/")},
      {own + "/missing", "/var/x", list(std::nullopt, "/var/x/")},
      {std::nullopt, "/var/x/", list(std::nullopt, "/var/x/")},
      {"", "", list(std::nullopt, "/tmp/")},
      {std::nullopt, std::nullopt, list(std::nullopt, "/tmp/")},
      // A relative folder would be the current one, even where it is the user's.
      {"run", "tmp", list(std::nullopt, "/tmp/")},
      {".", ".", list(std::nullopt, "/tmp/")},
  };
  for (const TCase& c : cases) {
    TScopedVariable runtime("XDG_RUNTIME_DIR", c.Runtime);
    TScopedVariable tmpdir("TMPDIR", c.Tmpdir);
    EXPECT_EQ(NativeList(GetTempDirs()), c.Expected);
    EXPECT_EQ(Native(GetTempDir()), c.Expected.front());
  }
}

TEST(GetTempDirs, SkipsARuntimeFolderOfAnotherUser) {
  TScratchFolder scratch;
  // Group -1 leaves the group as it is. Giving a folder to another user takes privileges, so an
  // ordinary run skips the test.
  if (chown(Native(scratch.Text()).c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "changing the owner needs root";
  }
  TScopedVariable runtime("XDG_RUNTIME_DIR", Native(scratch.Text()));
  TScopedVariable tmpdir("TMPDIR", "/var/x");
  // Only the ends of the list are compared, so the result holds whether or not /dev/shm stands
  // between them.
  EXPECT_EQ(NativeList(GetTempDirs()).back(), "/var/x/");
  EXPECT_NE(Native(GetTempDir()), Native(scratch.Text()) + "/");
}

TEST(GetSearchPathVariable, GivesPathWithSemicolons) {
  // The empty entry between the two colons survives as ";;", since the text is only converted
  // here; the program search is what passes empty entries over.
  TScopedVariable path("PATH", "/usr/bin:/opt/a b::/bin");
  EXPECT_EQ(Native(GetSearchPathVariable()), "/usr/bin;/opt/a b;;/bin");
  // Destroyed before path, so it first puts the test's value back and path then restores the
  // original one.
  TScopedVariable unset("PATH", std::nullopt);
  EXPECT_EQ(GetSearchPathVariable(), u"");
}

TEST(GetProgramFilesDir, IsEmptyWithoutARegistry) { EXPECT_EQ(GetProgramFilesDir(), u""); }

TEST(RunAndWait, PassesTheDocumentAsOneArgumentWithoutAShell) {
  // A shell would split, run or expand the first three; the last could be mistaken for an option.
  const std::u16string documents[] = {u"a b.txt", u"'; touch pwned; '", u"$(id) \"x\" *", u"-n"};
  for (const std::u16string& document : documents) {
    // A fresh folder for each document, so a record left by the previous start cannot satisfy the
    // check.
    TScratchFolder scratch;
    std::int32_t code = -1;
    const std::u16string recorder = HelperPath(u"kvx_record");
    EXPECT_TRUE(RunAndWait(document, code, recorder, u"", scratch.Text(), false, kInfinite));
    // The first recorded line is argv[0], the executable as passed in. The empty extraParams must
    // add no third argument, not even an empty line.
    EXPECT_EQ(ReadBytes(scratch.Path() / "record.txt"), Native(recorder) + "\n" + Native(document) + "\n");
  }
}

TEST(RunAndWait, WithoutProgramReportsNoAssociation) {
  std::int32_t code = -1;
  EXPECT_FALSE(RunAndWait(u"notes.txt", code, u"", u"", u"", false, kInfinite));
  EXPECT_EQ(code, 31);
}

TEST(EditorCommand, TakesVisualThenEditorAsShellWords) {
  TScopedVariable visual("VISUAL", "'/opt/my editor' --wait");
  // The path does not exist, which shows that a configured editor is returned unchecked; only the
  // fallback names are looked up.
  TScopedVariable plain("EDITOR", "/nonexistent/editor");
  EXPECT_EQ(EditorCommand(), (std::vector<std::string>{"/opt/my editor", "--wait"}));
  TScopedVariable noVisual("VISUAL", std::nullopt);
  EXPECT_EQ(EditorCommand(), std::vector<std::string>{"/nonexistent/editor"});
}

TEST(EditorCommand, FallsBackToTheFirstEditorOnPath) {
  struct TCase {
    std::vector<std::string> Present;
    std::string Chosen;
  };
  // The order of preference is editor, nano, vi, whatever else is present; an empty Chosen stands
  // for no command at all.
  const TCase cases[] = {
      {{}, ""}, {{"vi"}, "vi"}, {{"vi", "nano"}, "nano"}, {{"vi", "nano", "editor"}, "editor"}};
  for (const TCase& c : cases) {
    TScratchFolder scratch;
    for (const std::string& name : c.Present) {
      // The lookup uses stat, which follows the link, so the helper counts as an executable file
      // under each name.
      std::filesystem::create_symlink(Native(HelperPath(u"kvx_record")), scratch.Path() / name);
    }
    TScopedVariable visual("VISUAL", std::nullopt);
    // Empty text splits into no words and is therefore passed over like an unset variable.
    TScopedVariable plain("EDITOR", "");
    // PATH is replaced, not extended, or an editor installed on the machine could be chosen.
    TScopedVariable path("PATH", "/nonexistent:" + Native(scratch.Text()));
    const std::vector<std::string> chosen = EditorCommand();
    if (c.Chosen.empty()) {
      EXPECT_TRUE(chosen.empty());
    } else {
      EXPECT_EQ(chosen, std::vector<std::string>{Native(scratch.Text()) + "/" + c.Chosen});
    }
  }
}

// The current folder for one test.
class TScopedCurrentFolder {
 public:
  explicit TScopedCurrentFolder(const std::filesystem::path& folder) : FOld(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  TScopedCurrentFolder(const TScopedCurrentFolder&) = delete;
  TScopedCurrentFolder& operator=(const TScopedCurrentFolder&) = delete;
  ~TScopedCurrentFolder() { std::filesystem::current_path(FOld); }

 private:
  std::filesystem::path FOld;
};

void WriteExecutable(const std::filesystem::path& path, const std::string& text,
                     std::filesystem::perms perms) {
  // The temporary stream closes at the end of this statement; a file still open for writing could
  // not be started. The permissions are then set outright, so the umask has no say.
  std::ofstream(path) << text;
  std::filesystem::permissions(path, perms);
}

// Programs planted in the current folder, which the decoys record their start in.
TEST(EditorCommand, NeverFindsTheCurrentFolderUnlessPathNamesIt) {
  TScratchFolder scratch;
  for (const char* name : {"editor", "nano", "vi", "kvx-decoy"}) {
    std::filesystem::create_symlink(Native(HelperPath(u"kvx_record")), scratch.Path() / name);
  }
  // Declared after scratch and so destroyed first: the process leaves the folder before the
  // scratch object goes.
  TScopedCurrentFolder current(scratch.Path());
  TScopedVariable visual("VISUAL", std::nullopt);
  TScopedVariable plain("EDITOR", std::nullopt);
  // Unset and empty fall back to the system's default path, ":" yields no folder at all, and the
  // last two hold an empty entry at the end and in the middle.
  const std::optional<std::string> paths[] = {std::nullopt, "", ":", "/nonexistent:", "/nonexistent::/x"};
  for (const std::optional<std::string>& value : paths) {
    TScopedVariable path("PATH", value);
    const std::vector<std::string> chosen = EditorCommand();
    // The default path may hold a real editor, so a result is allowed here as long as its path is
    // absolute.
    if (!chosen.empty()) {
      EXPECT_TRUE(chosen.front().starts_with('/')) << chosen.front();
    }
    EXPECT_EQ(RunInTerminal({"kvx-decoy", "a.txt"}).Failure, TStartFailure::NotFound)
        << value.value_or("unset");
    // The child would inherit the current folder, so a decoy that ran would have left its record
    // here.
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "record.txt"));
  }
  TScopedVariable named("PATH", "/nonexistent:.");
  EXPECT_EQ(EditorCommand(), std::vector<std::string>{"./editor"});
}

TEST(EditorCommand, WithoutPathSearchesTheSystemsDefaultPath) {
  TScopedVariable path("PATH", std::nullopt);
  // The exit code 7 can only come from a shell that was found and ran, although PATH is unset.
  const TTerminalRun run = RunInTerminal({"sh", "-c", "exit 7"});
  EXPECT_EQ(run.Failure, TStartFailure::None);
  EXPECT_EQ(run.Code, 7);
}

TEST(RunInTerminal, ToldWhyAProgramDidNotStart) {
  TScratchFolder scratch;
  const std::filesystem::path folder = scratch.Path();
  using std::filesystem::perms;
  // The content is a valid script, so the missing execute permission alone stops it.
  WriteExecutable(folder / "plain", "#!/bin/sh\n", perms::owner_read | perms::owner_write);
  WriteExecutable(folder / "garbage", "\x01\x02 kein Programm\n", perms::owner_all);
  std::filesystem::create_directory(folder / "ordner");
  TScopedVariable path("PATH", "/nonexistent:" + folder.string());
  // Names with a slash are used as they are, bare ones go through PATH. There "plain" and "ordner"
  // are no executable files but exist, so they are still tried and fail with EACCES, which a stat
  // then sorts into Folder or NotExecutable; "kvx-missing" gives ENOENT without a start.
  const struct {
    std::string Name;
    TStartFailure Failure;
  } cases[] = {
      {"/nonexistent/ed", TStartFailure::NotFound},
      {"kvx-missing", TStartFailure::NotFound},
      {"", TStartFailure::NotFound},
      {(folder / "plain").string(), TStartFailure::NotExecutable},
      {"plain", TStartFailure::NotExecutable},
      {(folder / "ordner").string(), TStartFailure::Folder},
      {"ordner", TStartFailure::Folder},
      {(folder / "garbage").string(), TStartFailure::NotAProgram},
  };
  for (const auto& c : cases) {
    const TTerminalRun run = RunInTerminal({c.Name, "a.txt"});
    EXPECT_EQ(run.Failure, c.Failure) << c.Name;
    // On a failed start Code carries the errno, which is never 0.
    EXPECT_NE(run.Code, 0) << c.Name;
  }
}

// A shell's own 126 and 127 are exit codes of a program that ran, and a signal is no code.
TEST(RunInTerminal, TellsAnExitCodeFromASignal) {
  // In the scripts $$ is the shell itself, so the signal ends the very child being waited for.
  // SIGINT then gives Signal 2 and Code 0, where RunAndWait would report 128 + 2 = 130.
  const struct {
    std::string Script;
    int Code, Signal;
  } cases[] = {{"exit 0", 0, 0},     {"exit 127", 127, 0},        {"nanoo", 127, 0},
               {"exit 126", 126, 0}, {"kill -INT $$", 0, SIGINT}, {"kill -SEGV $$", 0, SIGSEGV}};
  for (const auto& c : cases) {
    const TTerminalRun run = RunInTerminal({"sh", "-c", c.Script + " 2>/dev/null", "a.txt"});
    EXPECT_EQ(run.Failure, TStartFailure::None) << c.Script;
    EXPECT_EQ(run.Code, c.Code) << c.Script;
    EXPECT_EQ(run.Signal, c.Signal) << c.Script;
  }
}

TEST(ShellOpen, StartsNothingByName) {
  // The arguments are not looked at; 2 lies below the success range, which begins above 32.
  EXPECT_EQ(ShellOpen(kNoWindow, u"WordPad", u"/x/c.txt", u"", u"open", kSwShowNormal), 2);
  EXPECT_EQ(FindWindowByTitleEnd(u"c.txt - WordPad"), kNoWindow);
}

}  // namespace

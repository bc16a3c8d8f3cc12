#include "driver/driver.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "conlib/win32.h"
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "conlib/runerror.h"
#include "conlib/text.h"
#include "conlib/unicode.h"
#include "driver/operation.h"
#include "driver/outcome.h"
#include "driver/workingcopy.h"
#include "tests/support/fake_console.h"
#include "tests/support/scratch.h"
#include "winsys/files.h"
#include "winsys/runtime.h"
#include "winsys/winsys.h"

namespace {

namespace fs = std::filesystem;

std::u16string Sw(char16_t letter) { return std::u16string{SwitchCharacter(), letter}; }

// A scratch folder as the current folder, and a scripted console.
class ParseArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fake = std::make_unique<TFakeConsole>(80);
    Fake = fake.get();
    Previous = SetConsoleDevice(std::move(fake));
    Folder = Scratch.Path();
    fs::create_directories(Folder / "ordner");
    std::ofstream(Folder / "notes.txt") << "x";
    std::ofstream(Folder / "other.txt") << "y";
    OldCurrent = fs::current_path();
    fs::current_path(Folder);
    ResetState();
  }
  void TearDown() override {
    RemoveWorkingCopy();
    fs::current_path(OldCurrent);
    SetConsoleDevice(std::move(Previous));
  }
  std::u16string Full(const char* name) { return GetFullPath(fs::path(name).u16string()); }
  // The lines written after the usage screen, if any.
  std::vector<std::u16string> Lines() { return Fake->OutputLines(); }

  TFakeConsole* Fake = nullptr;
  std::unique_ptr<TConsoleDevice> Previous;
  TScratchFolder Scratch;
  fs::path Folder, OldCurrent;
};

TEST_F(ParseArgumentsTest, RefusedCommandLines) {
  struct Case {
    std::vector<std::u16string> arguments;
    bool beep, help;
    std::u16string last;  // last line written
    TRunOutcome outcome;  // the usage screen asked for is no failure
  } cases[] = {
      {{}, true, true, u"Es muss eine Datei angegeben werden!", TRunOutcome::Refused},
      {{u"notes.txt", Sw(u'?')}, false, true, u"", TRunOutcome::Done},
      {{Sw(u'h')}, false, true, u"", TRunOutcome::Done},
      {{u"notes.txt", Sw(u'x')},
       true,
       true,
       u"Der Parameter \"" + Sw(u'X') + u"\" existiert nicht!",
       TRunOutcome::Refused},
      {{Sw(u'x'), Sw(u'?')},
       true,
       true,
       u"Der Parameter \"" + Sw(u'X') + u"\" existiert nicht!",
       TRunOutcome::Refused},
      {{Sw(u'?'), Sw(u'x')}, false, true, u"", TRunOutcome::Done},
      {{std::u16string(1, SwitchCharacter())},
       true,
       true,
       u"Der Parameter \"" + std::u16string(1, SwitchCharacter()) + u"\" existiert nicht!",
       TRunOutcome::Refused},
      {{u"notes.txt", u"other.txt"},
       true,
       true,
       u"Es muss eine Datei angegeben werden!",
       TRunOutcome::Refused},
      {{u"fehlt.txt"},
       true,
       false,
       u"Die Datei \"" + Full("fehlt.txt") + u"\" existiert nicht!",
       TRunOutcome::Refused},
      {{u"ordner"},
       true,
       false,
       u"Die Datei \"" + Full("ordner") + u"\" existiert nicht!",
       TRunOutcome::Refused},
  };
  for (const Case& c : cases) {
    Fake->Output.clear();
    Fake->Signals.clear();
    State.Outcome = TRunOutcome::Done;
    EXPECT_FALSE(ParseArguments(c.arguments));
    EXPECT_EQ(State.Outcome, c.outcome);
    const std::vector<std::u16string> lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], c.last);
    EXPECT_EQ(Fake->Signals.size(), c.beep ? 1u : 0u);
    EXPECT_EQ(Fake->Output.find(u"Syntax: ") != std::u16string::npos, c.help);
  }
}

TEST_F(ParseArgumentsTest, AcceptsOneFileAndTheLastModeSwitch) {
  struct Case {
    std::vector<std::u16string> arguments;
    TRunMode mode;
  } cases[] = {
      {{u"notes.txt"}, TRunMode::Edit},
      {{u"notes.txt", Sw(u'v')}, TRunMode::Encrypt},
      {{Sw(u'E'), u"notes.txt"}, TRunMode::Decrypt},
      {{u"notes.txt", Sw(u'a')}, TRunMode::ConvertLegacy},
      {{u"notes.txt", Sw(u'V'), Sw(u'e')}, TRunMode::Decrypt},
  };
  for (const Case& c : cases) {
    ResetState();
    ASSERT_TRUE(ParseArguments(c.arguments));
    EXPECT_EQ(State.RunMode, c.mode);
    EXPECT_EQ(State.InputFile, Full("notes.txt"));
    // Only the edit cycle and the conversion have a working copy, and a folder for it.
    const bool copy = c.mode == TRunMode::Edit || c.mode == TRunMode::ConvertLegacy;
    EXPECT_EQ(State.TempFolder.empty(), !copy);
    EXPECT_EQ(State.TempFile, copy ? State.TempFolder + u"notes_tmp.txt" : u"");
    EXPECT_EQ(Fake->Output, u"");
    RemoveWorkingCopy();
  }
}

// "--help", "--version" and "--" as POSIX programs know them; the Windows program knows its
// "/" switches only, so there these are file names.
TEST_F(ParseArgumentsTest, LongOptionsAndTheEndOfSwitches) {
  if (!HasLongOptions()) {
    EXPECT_FALSE(AsksForVersion({u"--version"}));
    EXPECT_FALSE(ParseArguments({u"--help"}));
    EXPECT_EQ(Lines()[Lines().size() - 2], u"Die Datei \"" + Full("--help") + u"\" existiert nicht!");
    return;
  }
  std::ofstream(Folder / "-notes.txt") << "x";
  struct Case {
    std::vector<std::u16string> arguments;
    bool accepted, help;
    std::u16string file;  // the input file of an accepted command line
  } cases[] = {
      {{u"--help"}, false, true, u""},
      {{u"notes.txt", u"-V", u"--help"}, false, true, u""},
      {{u"--", u"-notes.txt"}, true, false, u"-notes.txt"},
      {{u"-E", u"--", u"-notes.txt"}, true, false, u"-notes.txt"},
      {{u"--", u"--help"}, false, false, u""},
      {{u"-notes.txt"}, false, true, u""},
      {{u"notes.txt", u"--", u"other.txt"}, false, true, u""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "case " << i);
    Fake->Output.clear();
    State.Outcome = TRunOutcome::Done;
    EXPECT_EQ(ParseArguments(c.arguments), c.accepted);
    EXPECT_EQ(Fake->Output.find(u"Syntax: ") != std::u16string::npos, c.help);
    if (c.accepted) {
      EXPECT_EQ(State.InputFile, Full("-notes.txt"));
    }
  }
  EXPECT_EQ(State.RunMode, TRunMode::Decrypt);
  struct VersionCase {
    std::vector<std::u16string> arguments;
    bool version;
  } versions[] = {
      {{u"--version"}, true},         {{u"notes.txt", u"-V", u"--version"}, true},
      {{u"-?", u"--version"}, false}, {{u"-x", u"--version"}, false},
      {{u"--", u"--version"}, false}, {{u"--help", u"--version"}, false},
  };
  for (const VersionCase& c : versions) EXPECT_EQ(AsksForVersion(c.arguments), c.version);
}

// Two runs on files of one name, at the same time, each in a folder of its own.
TEST_F(ParseArgumentsTest, EachRunHasAWorkingFolderOfItsOwn) {
  fs::create_directories(Folder / "b");
  std::ofstream(Folder / "b" / "notes.txt") << "b";
  ASSERT_TRUE(ParseArguments({u"notes.txt"}));
  const TDriverState first = std::move(State);
  ResetState();
  ASSERT_TRUE(ParseArguments({(fs::path("b") / "notes.txt").u16string()}));
  EXPECT_NE(State.TempFolder, first.TempFolder);
  EXPECT_EQ(ExtractFileName(State.TempFile, PathSeparators()), u"notes_tmp.txt");
  EXPECT_EQ(State.TempFolder.substr(0, GetTempDir().size()), GetTempDir());
  const std::u16string second = State.TempFolder;
  EXPECT_TRUE(fs::is_directory(fs::path(second)));
  std::ofstream(fs::path(State.TempFile)) << "plain text";
  RemoveWorkingCopy();
  EXPECT_FALSE(fs::exists(fs::path(second)));
  EXPECT_TRUE(RemoveRunFolder(first.TempFolder));
}

TEST_F(ParseArgumentsTest, KeptWorkingCopyStaysWithItsFolder) {
  ASSERT_TRUE(ParseArguments({u"notes.txt"}));
  const std::u16string folder = State.TempFolder;
  std::ofstream(fs::path(State.TempFile)) << "edits";
  State.KeepTempFile = true;
  RemoveWorkingCopy();
  EXPECT_EQ(ReadBytes(fs::path(State.TempFile)), "edits");
  EXPECT_TRUE(RemoveRunFolder(folder));
}

// Keeps the working copy from being removed, as a virus scanner that holds it open does on
// Windows, until Release. Linux has no such holds: there the copy is made immutable (root) or
// its folder read-only (anyone else).
class TRemovalHold {
 public:
  explicit TRemovalHold(const fs::path& copy) : FCopy(copy) {
#ifdef _WIN32
    FHandle = ::CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FHeld = FHandle != INVALID_HANDLE_VALUE;
#else
    if (::geteuid() == 0) {
      FHeld = SetImmutable(true);
    } else {
      fs::permissions(copy.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
      FHeld = true;
    }
#endif
  }
  TRemovalHold(const TRemovalHold&) = delete;
  TRemovalHold& operator=(const TRemovalHold&) = delete;
  ~TRemovalHold() { Release(); }
  bool Held() const { return FHeld; }
  void Release() {
    if (!FHeld) return;
    FHeld = false;
#ifdef _WIN32
    ::CloseHandle(FHandle);
#else
    if (::geteuid() == 0) {
      SetImmutable(false);
    } else {
      fs::permissions(FCopy.parent_path(), fs::perms::owner_all);
    }
#endif
  }

 private:
#ifdef _WIN32
  HANDLE FHandle = INVALID_HANDLE_VALUE;
#else
  bool SetImmutable(bool immutable) {
    const int fd = ::open(FCopy.c_str(), O_RDONLY);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) ::close(fd);
    return done;
  }
#endif
  fs::path FCopy;
  bool FHeld = false;
};

// A working copy that another program holds for a moment after the editor is tried again until
// it goes; one held for longer is named with the cause, and kept, never left unsaid.
TEST_F(ParseArgumentsTest, AWorkingCopyThatCannotGoIsNamed) {
  for (const bool released : {true, false}) {
    ResetState();
    Fake->Output.clear();
    ASSERT_TRUE(ParseArguments({u"notes.txt"}));
    const fs::path copy(State.TempFile), folder(State.TempFolder);
    std::ofstream(copy) << "edits";
    TRemovalHold hold(copy);
    if (!hold.Held()) GTEST_SKIP() << "the file system cannot keep a file from its removal";
    std::thread releaser;
    if (released) {
      releaser = std::thread([&hold] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        hold.Release();
      });
    }
    RemoveFinishedWorkingCopy();
    if (releaser.joinable()) releaser.join();
    hold.Release();
    if (released) {
      EXPECT_EQ(Fake->Output, u"");
      EXPECT_FALSE(fs::exists(folder));
      continue;
    }
    const std::vector<std::u16string> lines = Fake->OutputLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(
        lines[0].starts_with(u"Die Arbeitskopie \"" + State.TempFile + u"\" kann nicht gelöscht werden: "))
        << EncodeUtf8(lines[0]);
    EXPECT_TRUE(State.KeepTempFile);
    RemoveWorkingCopy();
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_TRUE(RemoveRunFolder(State.TempFolder));
  }
}

TEST_F(ParseArgumentsTest, RefusesAFileWithMoreNames) {
  fs::create_hard_link(Folder / "notes.txt", Folder / "zweiter.txt");
  EXPECT_FALSE(ParseArguments({u"notes.txt"}));
  EXPECT_EQ(
      Fake->OutputLines(),
      (std::vector<std::u16string>{
          u"Die Datei \"" + Full("notes.txt") + u"\" hat weitere harte Links und wird nicht ersetzt!", u""}));
  EXPECT_EQ(Fake->Signals.size(), 1u);
  EXPECT_TRUE(State.TempFolder.empty());
}

#ifdef _WIN32

TEST_F(ParseArgumentsTest, ClearsTheReadOnlyAttributeOfTheInputFile) {
  fs::permissions(Folder / "notes.txt", fs::perms::owner_write, fs::perm_options::remove);
  ASSERT_TRUE(ParseArguments({u"notes.txt"}));
  EXPECT_NE(fs::status(Folder / "notes.txt").permissions() & fs::perms::owner_write, fs::perms::none);
}

// Sets TMP and TEMP for the scope, then puts the old values back.
class TScopedTempVariables {
 public:
  explicit TScopedTempVariables(const std::wstring& value) {
    for (int i = 0; i < 2; ++i) {
      wchar_t old[32768];
      const DWORD length = GetEnvironmentVariableW(kNames[i], old, 32768);
      if (length > 0 && length < 32768) FOld[i] = old;
      SetEnvironmentVariableW(kNames[i], value.c_str());
    }
  }
  TScopedTempVariables(const TScopedTempVariables&) = delete;
  TScopedTempVariables& operator=(const TScopedTempVariables&) = delete;
  ~TScopedTempVariables() {
    for (int i = 0; i < 2; ++i) SetEnvironmentVariableW(kNames[i], FOld[i] ? FOld[i]->c_str() : nullptr);
  }

 private:
  static constexpr const wchar_t* kNames[2] = {L"TMP", L"TEMP"};
  std::optional<std::wstring> FOld[2];
};

// Without a temporary folder the edit cycle and the conversion are refused before the prompts,
// and no working copy is put anywhere else (the current folder least of all); the modes that
// have no working copy go on.
TEST_F(ParseArgumentsTest, NoTemporaryFolderRefusesTheModesWithAWorkingCopy) {
  const std::wstring missing = (Folder / "fehlt").wstring();
  struct Case {
    std::wstring temp;
    std::u16string line;
  } cases[] = {
      {L"C:\\" + std::wstring(300, L'x'), u"Es gibt keinen temporären Ordner für die Arbeitskopie!"},
      {missing, u"Im temporären Ordner \"" + fs::path(missing).u16string() +
                    u"\\\" kann kein Arbeitsordner angelegt werden!"},
  };
  for (const Case& c : cases) {
    const TScopedTempVariables temp(c.temp);
    for (const std::u16string& mode : {std::u16string(), Sw(u'A')}) {
      ResetState();
      Fake->Output.clear();
      std::vector<std::u16string> arguments = {u"notes.txt"};
      if (!mode.empty()) arguments.push_back(mode);
      EXPECT_FALSE(ParseArguments(arguments));
      EXPECT_EQ(Fake->OutputLines(), (std::vector<std::u16string>{c.line, u""}));
      EXPECT_EQ(State.Outcome, TRunOutcome::Refused);
    }
    ResetState();
    EXPECT_TRUE(ParseArguments({u"notes.txt", Sw(u'V')}));
    EXPECT_EQ(fs::directory_iterator(Folder / "ordner"), fs::directory_iterator());
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(Folder)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"notes.txt", "ordner", "other.txt"}));
}

#else

TEST_F(ParseArgumentsTest, ChangesNoPermission) {
  fs::permissions(Folder / "notes.txt", fs::perms::owner_read);
  ASSERT_TRUE(ParseArguments({u"notes.txt"}));
  EXPECT_EQ(fs::status(Folder / "notes.txt").permissions(), fs::perms::owner_read);
}

// The link stays a link: what is read and replaced is the file it names.
TEST_F(ParseArgumentsTest, FollowsLinksToTheFile) {
  fs::create_symlink(Folder / "ordner", Folder / "verweis");
  std::ofstream(Folder / "ordner" / "echt.txt") << "x";
  fs::create_symlink(fs::path("verweis") / "echt.txt", Folder / "link.txt");
  ASSERT_TRUE(ParseArguments({u"link.txt"}));
  EXPECT_EQ(State.InputFile, Full("ordner/echt.txt"));
  EXPECT_EQ(ExtractFileName(State.TempFile, PathSeparators()), u"echt_tmp.txt");
}

// Sets an environment variable for the scope (unset: nullptr), then puts the old value back.
class TScopedVariable {
 public:
  TScopedVariable(const char* name, const char* value) : FName(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) FOld = old;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  TScopedVariable(const TScopedVariable&) = delete;
  TScopedVariable& operator=(const TScopedVariable&) = delete;
  ~TScopedVariable() {
    if (FOld)
      ::setenv(FName, FOld->c_str(), 1);
    else
      ::unsetenv(FName);
  }

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

// Without a runtime folder of the user's, the copy is kept in memory rather than on a disk.
TEST_F(ParseArgumentsTest, WithoutARuntimeFolderTheWorkingCopyGoesToMemory) {
  struct statfs system {};
  if (::statfs("/dev/shm", &system) != 0 || system.f_type != TMPFS_MAGIC)
    GTEST_SKIP() << "no /dev/shm in memory";
  const TScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
  const TScopedVariable temp("TMPDIR", Folder.c_str());
  ASSERT_TRUE(ParseArguments({u"notes.txt"}));
  const std::u16string folder = State.TempFolder;
  EXPECT_TRUE(folder.starts_with(u"/dev/shm/kolvex-")) << fs::path(folder);
  RemoveWorkingCopy();
  EXPECT_FALSE(fs::exists(fs::path(folder)));
}

// Neither mode writes a working copy, so neither needs a temporary folder or leaves one.
TEST_F(ParseArgumentsTest, EncryptAndDecryptNeedNoTemporaryFolder) {
  const TScopedVariable runtime("XDG_RUNTIME_DIR", (Folder / "fehlt").c_str());
  const TScopedVariable temp("TMPDIR", (Folder / "notes.txt").c_str());
  for (const char16_t mode : {u'V', u'E'}) {
    ResetState();
    EXPECT_TRUE(ParseArguments({u"notes.txt", Sw(mode)}));
    EXPECT_EQ(State.TempFolder, u"");
  }
  EXPECT_EQ(Fake->Output, u"");
}

#endif

// A console whose every write fails, as one whose terminal went before the program started.
class TDeadConsole : public TFakeConsole {
 public:
  void Write(std::u16string_view) override { throw TRunError(kInOutErrorKind, u"E/A-Fehler 6"); }
};

// Nothing, not even the error line, reaches the screen: the exit code must not tell success.
TEST(RunProgram, ARunThatCouldShowNothingEndsUntoldWithAFailingExitCode) {
  std::unique_ptr<TConsoleDevice> previous = SetConsoleDevice(std::make_unique<TDeadConsole>());
  const TRunOutcome outcome = RunProgram();
  SetConsoleDevice(std::move(previous));
  EXPECT_EQ(outcome, TRunOutcome::Untold);
  EXPECT_NE(ExitCodeOf(outcome), 0);
}

TEST(WorkingCopyName, ReplacesTheExtension) {
  struct Case {
    std::u16string name, copy;
  } cases[] = {
      {u"notes.txt", u"notes_tmp.txt"},
      {u"notes", u"notes_tmp.txt"},
      {u"archive.tar.gz", u"archive.tar_tmp.txt"},
      {u".profile", u"_tmp.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(WorkingCopyName(c.name), c.copy);
}

// Every name the other modes accept can be edited: the copy's name is cut by whole characters
// before its end until the folder takes it (the end-to-end cases make such copies).
TEST(WorkingCopyNameIn, ShortensALongNameByWholeCharactersKeepingItsEnd) {
  TScratchFolder scratch;
  const std::u16string folder = scratch.Text() + std::u16string(PathSeparators().substr(0, 1));
  const std::u16string emoji = u"\U0001F600";
  std::u16string emojis = u"a";
  for (int i = 0; i < 62; ++i) emojis += emoji;
  const std::u16string names[] = {
      u"notes.txt",     std::u16string(251, u'x') + u".txt", std::u16string(125, u'ä') + u".txt",
      emojis + u".txt", std::u16string(254, u'y'),
  };
  for (const std::u16string& name : names) {
    const std::u16string copy = WorkingCopyNameIn(folder, name);
    SCOPED_TRACE(copy.size());
    ASSERT_TRUE(copy.ends_with(u"_tmp.txt"));
    const std::u16string kept = copy.substr(0, copy.size() - 8);
    const std::u16string whole = RemoveExtension(name);
    EXPECT_TRUE(whole.starts_with(kept));
    EXPECT_TRUE(FileNameFits(folder, copy));
    // Not cut further than needed, and never inside a surrogate pair.
    if (kept.size() < whole.size()) {
      const std::size_t next = whole[kept.size()] >= 0xD800 && whole[kept.size()] <= 0xDBFF ? 2 : 1;
      EXPECT_FALSE(FileNameFits(folder, whole.substr(0, kept.size() + next) + u"_tmp.txt"));
    }
    EXPECT_FALSE(!kept.empty() && kept.back() >= 0xD800 && kept.back() <= 0xDBFF);
  }
  EXPECT_EQ(WorkingCopyNameIn(folder, u"notes.txt"), u"notes_tmp.txt");
}

}  // namespace

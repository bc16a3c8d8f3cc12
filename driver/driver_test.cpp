#include "driver/driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/fake_console.h"
#include "tests/support/scratch.h"
#include "winsys/files.h"
#include "winsys/runtime.h"

namespace {

namespace fs = std::filesystem;

std::u16string Sw(char16_t letter) { return std::u16string{SwitchCharacter(), letter}; }

// A scratch folder as the current folder, and a scripted console.
class ParseArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Previous = SetConsoleDevice(std::unique_ptr<TConsoleDevice>(Fake = new TFakeConsole(80)));
    Folder = Scratch.Path();
    fs::create_directories(Folder / "ordner");
    std::ofstream(Folder / "notes.txt") << "x";
    std::ofstream(Folder / "other.txt") << "y";
    OldCurrent = fs::current_path();
    fs::current_path(Folder);
    State = TDriverState();
  }
  void TearDown() override {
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
  } cases[] = {
      {{}, true, true, u"Es muss eine Datei angegeben werden!"},
      {{u"notes.txt", Sw(u'?')}, false, true, u""},
      {{Sw(u'h')}, false, true, u""},
      {{u"notes.txt", Sw(u'x')}, true, true, u"Der Parameter \"" + Sw(u'X') + u"\" existiert nicht!"},
      {{Sw(u'x'), Sw(u'?')}, true, true, u"Der Parameter \"" + Sw(u'X') + u"\" existiert nicht!"},
      {{Sw(u'?'), Sw(u'x')}, false, true, u""},
      {{std::u16string(1, SwitchCharacter())}, true, true,
       u"Der Parameter \"" + std::u16string(1, SwitchCharacter()) + u"\" existiert nicht!"},
      {{u"notes.txt", u"other.txt"}, true, true, u"Es muss eine Datei angegeben werden!"},
      {{u"fehlt.txt"}, true, false, u"Die Datei \"" + Full("fehlt.txt") + u"\" existiert nicht!"},
      {{u"ordner"}, true, false, u"Die Datei \"" + Full("ordner") + u"\" existiert nicht!"},
  };
  for (const Case& c : cases) {
    Fake->Output.clear();
    Fake->Signals.clear();
    EXPECT_FALSE(ParseArguments(c.arguments));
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
    State.RunMode = TRunMode::Edit;
    ASSERT_TRUE(ParseArguments(c.arguments));
    EXPECT_EQ(State.RunMode, c.mode);
    EXPECT_EQ(State.InputFile, Full("notes.txt"));
    EXPECT_EQ(State.TempFile.substr(State.TempFile.size() - 13), u"notes_tmp.txt");
    EXPECT_EQ(Fake->Output, u"");
  }
}

TEST_F(ParseArgumentsTest, ClearsTheReadOnlyAttributeOfTheInputFile) {
  fs::permissions(Folder / "notes.txt", fs::perms::owner_write, fs::perm_options::remove);
  ASSERT_TRUE(ParseArguments({u"notes.txt"}));
  EXPECT_NE(fs::status(Folder / "notes.txt").permissions() & fs::perms::owner_write, fs::perms::none);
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

}  // namespace

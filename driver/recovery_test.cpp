#include "driver/recovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "conlib/console.h"
#include "conlib/unicode.h"
#include "container/kolvex.h"
#include "driver/state.h"
#include "tests/support/fake_console.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

class RecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fake = std::make_unique<TFakeConsole>(200);
    Fake = fake.get();
    Previous = SetConsoleDevice(std::move(fake));
    ResetState();
    fs::create_directories(FScratch.Path() / "data");
    fs::create_directories(FScratch.Path() / "run");
    State.RunMode = TRunMode::Edit;
    State.EnteredPassword = TSecretText(u"geheim1");
    State.EnteredHint = TSecretText(u"Tier");
    State.InputFile = State.InputName = (FScratch.Path() / "data" / "notes.txt").u16string();
    State.TempFolder = (FScratch.Path() / "run" / "").u16string();
    State.TempFile = State.TempFolder + u"notes_tmp.txt";
    Write(FScratch.Path() / "data" / "notes.txt", "verschlüsselt");
    Write(FScratch.Path() / "run" / "notes_tmp.txt", "Zeile eins\r\nNeue Zeile\r\n");
  }
  void TearDown() override {
    ResetState();
    SetConsoleDevice(std::move(Previous));
  }
  static void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  fs::path Data(const char* name) const { return FScratch.Path() / "data" / name; }
  // The text of a container beside the input file, with its hint, read as any other.
  static std::u16string Opened(const fs::path& path) {
    TKolvex container;
    container.SetPasswort(u"geheim1");
    if (container.LoadFromFile(path.u16string(), false) != selOK) return u"?";
    return container.Hinweis() + u": " + container.Text();
  }

  TFakeConsole* Fake = nullptr;
  std::unique_ptr<TConsoleDevice> Previous;
  TScratchFolder FScratch;
};

// The changed copy and a text the editor left beside it (nano's NAME.save) are saved under the
// run's password beside the file, never over a file that is there; the folder then goes.
TEST_F(RecoveryTest, TextsAreSavedEncryptedBesideTheFileUnderNewNames) {
  Write(FScratch.Path() / "run" / "notes_tmp.txt.save", "Zeile eins\r\nUngespeichert\r\n");
  Write(Data("notes.txt.wiederherstellung"), "der Benutzer");
  const std::vector<std::u16string> lines = SecureEdits(true, false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(ReadBytes(Data("notes.txt.wiederherstellung")), "der Benutzer");
  const std::u16string second = Opened(Data("notes.txt.wiederherstellung-2"));
  const std::u16string third = Opened(Data("notes.txt.wiederherstellung-3"));
  EXPECT_EQ(second, u"Tier: Zeile eins\r\nNeue Zeile\r\n");
  EXPECT_EQ(third, u"Tier: Zeile eins\r\nUngespeichert\r\n");
  EXPECT_EQ(lines[0], u"Ein Stand der Bearbeitung wurde verschlüsselt als \"" +
                          Data("notes.txt.wiederherstellung-2").u16string() + u"\" gesichert!");
  EXPECT_FALSE(State.KeepTempFile);
  EXPECT_FALSE(State.EditsPending);
}

// What is no text (vim's swap file), an editor still running, or a text that cannot be saved
// keeps the whole folder, with the record of the file it belongs to.
TEST_F(RecoveryTest, AnythingElseKeepsTheFolderWithItsRecord) {
  struct TCase {
    const char* name;
    bool swapFile;
    bool editorRunning;
    TRunMode mode;
    bool copyKept;
  } cases[] = {
      {"swap file", true, false, TRunMode::Edit, false},
      {"editor running", false, true, TRunMode::Edit, false},
      {"no password yet", false, false, TRunMode::ConvertLegacy, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(FScratch.Path() / "run" / "kolvex-datei");
    fs::remove(FScratch.Path() / "run" / ".notes_tmp.txt.swp");
    State.KeepTempFile = false;
    State.RunMode = c.mode;
    if (c.swapFile) Write(FScratch.Path() / "run" / ".notes_tmp.txt.swp", std::string("b0VIM\0\0", 7));
    const std::vector<std::u16string> lines = SecureEdits(true, c.editorRunning);
    EXPECT_TRUE(State.KeepTempFile);
    EXPECT_EQ(ReadBytes(FScratch.Path() / "run" / "kolvex-datei"), EncodeFileNameBytes(State.InputFile));
    const std::u16string last = lines.empty() ? u"" : lines.back();
    EXPECT_EQ(last, c.copyKept ? u"Die Arbeitskopie \"" + State.TempFile + u"\" bleibt erhalten!"
                               : u"Der Arbeitsordner \"" + State.TempFolder +
                                     u"\" bleibt mit den Dateien des Editors erhalten!");
    fs::remove(Data("notes.txt.wiederherstellung"));
  }
}

// The next run names every container of saved edits of its file, and no other file's.
TEST_F(RecoveryTest, TheNextRunNamesTheSavedEditsOfItsFile) {
  Write(Data("notes.txt.wiederherstellung"), "");
  Write(Data("notes.txt.wiederherstellung-2"), "");
  Write(Data("notes.txt.wiederherstellung-x"), "");
  Write(Data("other.txt.wiederherstellung"), "");
  TellLeftEdits();
  const std::vector<std::u16string> want = {u"Aus einem früheren Lauf gibt es die Sicherung \"" +
                                                Data("notes.txt.wiederherstellung").u16string() + u"\"!",
                                            u"Aus einem früheren Lauf gibt es die Sicherung \"" +
                                                Data("notes.txt.wiederherstellung-2").u16string() + u"\"!",
                                            u""};
  EXPECT_EQ(Fake->OutputLines(), want);
}

}  // namespace

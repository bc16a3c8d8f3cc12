/*
 * Runs the password and key prompts against a fake console and checks the answers, the lines shown
 * and what State holds afterwards. Keys are queued before each prompt, and existing files are real
 * containers saved in a scratch folder. State and the console device are shared by the whole
 * process, so each test sets them up anew and puts them back.
 */
#include "driver/prompts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "container/kolvex.h"
#include "driver/state.h"
#include "tests/support/fake_console.h"
#include "tests/support/scratch.h"

namespace {

class PromptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fake = std::make_unique<TFakeConsole>(80);
    // The console device takes ownership below; this plain pointer stays for queuing keys and
    // reading output.
    Fake = fake.get();
    Previous = SetConsoleDevice(std::move(fake));
    ResetState();
    State.RunContainer = std::make_unique<TKolvex>();
    State.InputFile = State.InputName = FScratch.Text(u"notes.kvx");
  }
  void TearDown() override {
    // The record is global, so the container and entries of this test must not reach the next one.
    ResetState();
    SetConsoleDevice(std::move(Previous));
  }
  // Saves an empty container with this hint as the input file; its password does not matter to the
  // prompts, which never check it.
  void Container(const std::u16string& hint) {
    TKolvex container;
    container.SetHinweis(hint);
    container.SetPasswort(u"geheim");
    ASSERT_EQ(container.SaveToFile(State.InputFile), sesOK);
  }
  void Type(const std::u16string& keys) { Fake->Keys.assign(keys.begin(), keys.end()); }
  std::vector<std::u16string> Lines() { return Fake->OutputLines(); }

  TFakeConsole* Fake = nullptr;
  std::unique_ptr<TConsoleDevice> Previous;
  TScratchFolder FScratch;
};

TEST_F(PromptsTest, ExistingFileShowsItsHintThenAsks) {
  struct Case {
    std::u16string hint, shown;
  } cases[] = {
      {u"Name der Katze", u"Passworthinweis: \"Name der Katze\""},
      {u"", u"Kein Passworthinweis vorhanden!"},
      {u"a\x1b[2Jb\u009bc\x7f", u"Passworthinweis: \"a?[2Jb?c?\""},
  };
  for (const Case& c : cases) {
    Container(c.hint);
    // The cases share one console, so the output of the case before must go first.
    Fake->Output.clear();
    Type(u"abc\r");
    ASSERT_EQ(AskPassword(true), TAnswer::Given);
    EXPECT_EQ(State.EnteredPassword, u"abc");
    // State keeps the hint as stored, control characters included; only the line on the console
    // has them replaced.
    EXPECT_EQ(State.EnteredHint, c.hint);
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{c.shown, u"Passwort: ***", u""}));
  }
}

TEST_F(PromptsTest, ExistingFileFailures) {
  // Without a readable hint the password is never asked for: the error line is the whole output,
  // with one beep.
  std::ofstream(FScratch.Path() / "notes.kvx") << "kein Container";
  ASSERT_EQ(AskPassword(true), TAnswer::Refused);
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{u"Kann Hinweis nicht auslesen!", u""}));
  EXPECT_EQ(Fake->Signals.size(), 1u);

  Container(u"");
  // ESC drops the two characters typed before it, so the answer is Escaped and not a password
  // "ab".
  Type(u"ab\x1b");
  EXPECT_EQ(AskPassword(true), TAnswer::Escaped);
}

TEST_F(PromptsTest, NewPassword) {
  struct Case {
    std::u16string keys, line;
    bool ok, aborted;
    std::u16string last;
  } cases[] = {
      {u"geheim\rgeheim\r", u"mein Hinweis", true, false, u"Passworthinweis: mein Hinweis"},
      {u"12345\r12345\r", u"", true, false, u"Passworthinweis: "},
      {u"1234\r", u"", false, false, u"Das Passwort muss mindestens 5 Zeichen lang sein!"},
      {u"geheim\rGeheim\r", u"", false, false, u"Passwort nicht identisch eingegeben!"},
      {u"\x1b", u"", false, true, u"Neues Passwort: "},
      {u"geheim\rgeh\x1b", u"", false, true, u"Wiederhole Passwort: ***"},
  };
  for (const Case& c : cases) {
    Fake->Output.clear();
    Type(c.keys);
    // The hint is read as a whole line, not from the queued keys.
    Fake->Lines = {c.line};
    EXPECT_EQ(AskPassword(false), c.ok ? TAnswer::Given : c.aborted ? TAnswer::Escaped : TAnswer::Refused);
    const std::vector<std::u16string> lines = Lines();
    // The last element is the empty text after the final line end, so the last line shown is the
    // one before it.
    EXPECT_EQ(lines[lines.size() - 2], c.last);
    if (c.ok) {
      EXPECT_EQ(State.EnteredHint, c.line);
    }
  }
}

TEST_F(PromptsTest, LegacyKeyTakesAtMostFiveDigits) {
  struct Case {
    std::u16string keys;
    std::int32_t key;
    bool aborted;
  } cases[] = {
      {u"12a34567\r", 12345, false}, {u"00000\r", 0, false}, {u"\r", 0, false},
      {u"-7\r", 7, false},           {u"99\x1b", 0, true},
  };
  for (const Case& c : cases) {
    Type(c.keys);
    const std::optional<std::int32_t> key = AskLegacyKey();
    // Tells ESC, which gives no value, from a refused entry, which gives 0.
    EXPECT_EQ(key.has_value(), !c.aborted);
    EXPECT_EQ(key.value_or(0), c.key);
  }
}

}  // namespace

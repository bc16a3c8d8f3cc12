/*
 * Checks the console library's writing, masked and line reads, signals and failed writes against a
 * fake screen. The fixture installs a fake before each test and puts the earlier device back
 * afterwards. A test feeds keys or lines into the fake, calls the library's free functions and
 * compares their results with the rows, cursor or output the fake recorded. The current device and
 * the umlaut switch outlive a single test, so the tests rely on that cleanup.
 */
#include "conlib/console.h"

#include <gtest/gtest.h>

#include "conlib/runerror.h"
#include "tests/support/fake_console.h"

namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  // Puts a fresh fake screen in place of the current one.
  void Use(std::unique_ptr<TFakeConsole> fake) {
    // Taken before the move, which leaves the unique_ptr empty. The library holds the fake from
    // then on, so this pointer is good only until another device is installed.
    Fake = fake.get();
    SetConsoleDevice(std::move(fake));
  }
  void SetUp() override {
    Previous = SetConsoleDevice(nullptr);
    Use(std::make_unique<TFakeConsole>(10));
  }
  void TearDown() override {
    SetConsoleDevice(std::move(Previous));
    // The switch is a global; left on, it would convert the output of later tests too.
    ConsoleConvertUmlauts = false;
  }
  void Type(std::u16string keys) { Fake->Keys.assign(keys.begin(), keys.end()); }

  TFakeConsole* Fake = nullptr;
  std::unique_ptr<TConsoleDevice> Previous;
};

TEST_F(ConsoleTest, WriteLnEndsWithThePlatformLineEndAndEmptyWriteWritesNothing) {
  ConsoleWrite(u"");
  EXPECT_EQ(Fake->Output, u"");
  ConsoleWriteLn(u"");
  ConsoleWriteLn(u"ab");
  const std::u16string end(LineEnd());
  EXPECT_EQ(Fake->Output, end + u"ab" + end);
}

TEST_F(ConsoleTest, UmlautSwitchConvertsOutput) {
  ConsoleWrite(u"ä");
  ConsoleConvertUmlauts = true;
  ConsoleWrite(u"ä");
  // The second ä comes out as U+201E because byte 0x84 is ä in code page 850 and that quotation
  // mark in Windows-1252.
  EXPECT_EQ(Fake->Output, u"ä\u201E");
}

TEST_F(ConsoleTest, MaskedReadResults) {
  struct Case {
    std::u16string keys;
    std::int32_t maxLength;
    bool digitsOnly;
    // In the first row a is skipped, 1 to 5 fill the five places, and 6 and 7 are dropped. The
    // second has nothing that counts as a digit, not even the full-width and Arabic ones, and keys
    // that end without Enter give a lone ESC. A limit of 0 or -3 still takes one character. ESC
    // drops the text but leaves its stars.
    std::u16string result, screen;
  } cases[] = {
      {u"12a34567\r", 5, true, u"12345", u"*****"},
      {u"+- $x\uFF11\u0661", 5, true, u"\x1b", u""},
      {u"abc\r", 0, false, u"a", u"*"},
      {u"abc\r", -3, false, u"a", u"*"},
      {u"\r", 255, false, u"", u""},
      {u"\bab\r", 255, false, u"ab", u"**"},
      {u"a\tb\r", 255, false, u"a\tb", u"***"},
      {u"ab\x1b", 255, false, u"\x1b", u"**"},
      // A character beyond the first plane comes as two units, each echoed, and goes as one.
      {u"geheim1\U0001F600\r", 255, false, u"geheim1\U0001F600", u"*********"},
      {u"geheim1\U0001F600\b\r", 255, false, u"geheim1", u"*******"},
      {u"a\U0001F600\U0001F600\b\b\r", 255, false, u"a", u"*"},
      // No room for both halves: neither is taken; a stray second half is no character.
      {u"abcd\U0001F600\r", 5, false, u"abcd", u"****"},
      {u"a\xDE00z\r", 255, false, u"az", u"**"},
  };
  for (const Case& c : cases) {
    Use(std::make_unique<TFakeConsole>(10));
    Type(c.keys);
    EXPECT_EQ(ConsoleReadMasked(c.maxLength, c.digitsOnly, u'*'), c.result);
    EXPECT_EQ(Fake->Row(1), c.screen);
  }
}

TEST_F(ConsoleTest, BackspaceBlanksTheLastEcho) {
  Type(u"abc\b\r");
  EXPECT_EQ(ConsoleReadMasked(255, false, u'*'), u"ab");
  EXPECT_EQ(Fake->Row(1), u"**");
  EXPECT_EQ(Fake->X(), 3);
  EXPECT_EQ(Fake->Y(), 1);
}

TEST_F(ConsoleTest, BackspaceInColumnOneGoesToTheEndOfTheRowAbove) {
  ConsoleWrite(u"Prompt: ");  // 8 of 10 columns
  Type(u"xy\b\r");            // the second echo fills column 10 and wraps
  EXPECT_EQ(ConsoleReadMasked(255, false, u'*'), u"x");
  EXPECT_EQ(Fake->Row(1), u"Prompt: *");
  // The echo of y filled column 10 and moved the cursor to row 2, so taking it back has to return
  // to column 10 of row 1.
  EXPECT_EQ(Fake->X(), 10);
  EXPECT_EQ(Fake->Y(), 1);
}

TEST_F(ConsoleTest, TheClearKeyWipesTheEntryAcrossAWrap) {
  Fake->ClearKey = 0x15;
  ConsoleWrite(u"Prompt: ");
  Type(u"abcd\x15xy\r");  // the third echo wraps
  // The stars of a and b end row 1, those of c and d stand in row 2; all four must go before x is
  // echoed in column 9.
  EXPECT_EQ(ConsoleReadMasked(255, false, u'*'), u"xy");
  EXPECT_EQ(Fake->Row(1), u"Prompt: **");
  EXPECT_EQ(Fake->Row(2), u"");
}

TEST_F(ConsoleTest, WithoutAClearKeyCtrlUIsACharacter) {
  Type(u"a\x15\r");
  EXPECT_EQ(ConsoleReadMasked(255, false, u'*'), u"a\x15");
}

TEST_F(ConsoleTest, LinesEditedFromKeys) {
  struct Case {
    // Tab and \x01 are dropped when a line is edited from keys, while masked and unechoed reads
    // keep a tab.
    std::u16string keys, line, screen;
  } cases[] = {
      {u"Katzen\b\r", u"Katze", u"Hinweis: Katze"},
      {u"geheim\x1bKatze\r", u"Katze", u"Hinweis: Katze"},
      {u"geheim\x15Hund\r", u"Hund", u"Hinweis: Hund"},
      {u"a\tb\x01"
       u"c\r",
       u"abc", u"Hinweis: abc"},
      {u"\U0001F600x\b\r", u"\U0001F600", u"Hinweis: \U0001F600"},
      {u"Rest", u"Rest", u"Hinweis: Rest"},  // the input ends: the line counts as entered
  };
  for (const Case& c : cases) {
    Use(std::make_unique<TFakeConsole>(40));
    Fake->Reading = TLineReading::ByKeys;
    Fake->ClearKey = 0x15;
    ConsoleWrite(u"Hinweis: ");
    Type(c.keys);
    EXPECT_EQ(ConsoleReadLine(), c.line);
    EXPECT_EQ(Fake->Row(1), c.screen);
    EXPECT_EQ(Fake->Y(), 2) << "the line end is written";
  }
}

TEST_F(ConsoleTest, AnUnechoedLineGetsItsLineEndWritten) {
  Fake->Reading = TLineReading::Unechoed;
  Fake->Lines = {u"Hinweis"};
  ConsoleWrite(u"Passworthinweis: ");
  EXPECT_EQ(ConsoleReadLine(), u"Hinweis");
  EXPECT_EQ(Fake->Output, u"Passworthinweis: " + std::u16string(LineEnd()));
}

TEST_F(ConsoleTest, AnUnechoedLineTakesBackspaceAndEscAsEditingKeys) {
  // One backspace removes both units of U+1F600, which leaves Haus; at the start of a line it
  // removes nothing.
  struct Case {
    std::u16string typed, line;
  } cases[] = {
      {u"Katzen\b", u"Katze"}, {u"geheim\x1bKatze", u"Katze"},
      {u"\bHund", u"Hund"},    {u"Ha\U0001F600\bus", u"Haus"},
      {u"a\tb", u"a\tb"},
  };
  for (const Case& c : cases) {
    Use(std::make_unique<TFakeConsole>(40));
    Fake->Reading = TLineReading::Unechoed;
    Fake->Lines = {c.typed};
    EXPECT_EQ(ConsoleReadLine(), c.line);
  }
}

// A console whose writes fail, as one whose terminal or reader has gone.
class TLostConsole : public TFakeConsole {
 public:
  void Write(std::u16string_view) override { throw TRunError(kInOutErrorKind, u"E/A-Fehler 32"); }
  void GotoXY(std::int32_t, std::int32_t) override { throw TRunError(kInOutErrorKind, u"E/A-Fehler 5"); }
};

TEST_F(ConsoleTest, AFailedWriteIsRaisedUntilTheRunMayGoOnWithoutConsole) {
  // Installed without Use, so Fake still points at the device from SetUp, which is gone by now;
  // this test must not touch Fake.
  SetConsoleDevice(std::make_unique<TLostConsole>());
  EXPECT_THROW(ConsoleWriteLn(u"OK."), TRunError);
  EXPECT_FALSE(ConsoleOutputLost());
  KeepRunningWithoutConsole();
  EXPECT_NO_THROW(ConsoleWriteLn(u"OK."));
  EXPECT_NO_THROW(ConsoleGotoXY(1, 1));
  EXPECT_TRUE(ConsoleOutputLost());
  // Another console starts anew.
  SetConsoleDevice(std::make_unique<TLostConsole>());
  EXPECT_FALSE(ConsoleOutputLost());
  EXPECT_THROW(ConsoleWrite(u"x"), TRunError);
}

TEST_F(ConsoleTest, WithoutConsoleTheCursorIsUnknown) {
  Use(std::make_unique<TFakeConsole>(10, true));
  // Positions count from 1, so 0 cannot be mistaken for a place on the screen.
  EXPECT_EQ(ConsoleCursorX(), 0);
  EXPECT_EQ(ConsoleCursorY(), 0);
}

TEST_F(ConsoleTest, SignalsReachTheDevice) {
  Beep();
  PlaySystemAsterisk();
  PlaySystemHand();
  EXPECT_EQ(Fake->Signals, (std::vector<TConsoleSignal>{TConsoleSignal::Beep, TConsoleSignal::Asterisk,
                                                        TConsoleSignal::Hand}));
}

}  // namespace

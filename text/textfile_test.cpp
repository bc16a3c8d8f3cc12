#include "text/textfile.h"

#include <gtest/gtest.h>

#include "conlib/text.h"
#include "tests/support/scratch.h"
#include "text/textfile_parts.h"
#include "winsys/files.h"

namespace {

TEST(JoinLines, EndsEveryLineWithCrLf) {
  struct Case {
    std::u16string text, joined;
  } cases[] = {
      {u"", u""},
      {u"a", u"a\r\n"},
      {u"a\r\n", u"a\r\n"},
      {u"a\nb\rc\r\nd", u"a\r\nb\r\nc\r\nd\r\n"},
      {u"a\n\rb", u"a\r\n\r\nb\r\n"},
      {u"\r\n\r\n", u"\r\n\r\n"},
      {std::u16string(u"vor\0nach\r\n", 10), u"vor\r\n"},
      {std::u16string(u"\0x", 2), u""},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinLines(c.text), c.joined);
}

// A NUL anywhere, in a group of four units or in the short rest; units that are NUL in one
// byte only, or whose neighbours borrow, are none.
TEST(HoldsNul, FindsANulAtEveryPlace) {
  const std::u16string plain = {0x0100, 0x0001, 0x8000, 0xFF00, 0x00FF, 0xFFFF, 0x0101, 0x0080, 0x0100};
  EXPECT_FALSE(HoldsNul(plain));
  EXPECT_FALSE(HoldsNul(u""));
  for (std::size_t at = 0; at < plain.size(); ++at) {
    std::u16string text = plain;
    text[at] = 0;
    EXPECT_TRUE(HoldsNul(text)) << at;
  }
}

class TextFileTest : public TScratchTest {};

// Cut at a NUL, the text would be stored without everything after it. (Windows keeps "nul.txt"
// for its null device, so the file has another name.)
TEST_F(TextFileTest, TextWithANulIsNotLoaded) {
  WriteBytes("mit-null.txt", std::string("vor\0nach\r\n", 10));
  std::u16string text = u"unchanged";
  EXPECT_EQ(ReadTextFile(TextPath("mit-null.txt"), text), TTextRead::NotText);
  EXPECT_EQ(text, u"unchanged");
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(TextPath("mit-null.txt"), bytes));
  ASSERT_TRUE(DecodeTextFile(bytes, text));
  EXPECT_EQ(text, std::u16string(u"vor\0nach\r\n", 10));
}

// Large texts are encoded in pieces on every core and written piece by piece in their order;
// a write that fails on the way leaves the old file as it was.
TEST_F(TextFileTest, LargeTextsAreWrittenInOrderOrNotAtAll) {
  std::u16string text;
  for (int i = 0; text.size() < 1500000; ++i) text += u"Zeile " + IntToText(i) + u" mit Grüßen\r\n";
  ASSERT_TRUE(SaveTextFile(TextPath("large.txt"), text));
  std::u16string loaded;
  ASSERT_EQ(ReadTextFile(TextPath("large.txt"), loaded), TTextRead::Read);
  EXPECT_TRUE(loaded == text);
  const std::string written = ReadBytes("large.txt");
  for (const int nth : {2, 3, 5}) {
    for (const bool persistent : {false, true}) {
      InjectFileFault(nth, persistent);
      EXPECT_FALSE(SaveTextFile(TextPath("large.txt"), text + u"neu\r\n")) << nth;
      ClearFileFault();
      EXPECT_TRUE(ReadBytes("large.txt") == written) << nth;
    }
  }
}

}  // namespace

#include "driver/textfile.h"

#include <gtest/gtest.h>

#include "tests/support/scratch.h"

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

class TextFileTest : public TScratchTest {};

// Cut at a NUL, the text would be stored without everything after it.
TEST_F(TextFileTest, TextWithANulIsNotLoaded) {
  // Not "nul.txt": Windows gives that name to its null device.
  WriteBytes("zero.txt", std::string("vor\0nach\r\n", 10));
  std::u16string text = u"unchanged";
  EXPECT_FALSE(LoadTextFile(TextPath("zero.txt"), text));
  EXPECT_EQ(text, u"unchanged");
  ASSERT_TRUE(LoadDecodedText(TextPath("zero.txt"), text));
  EXPECT_EQ(text, std::u16string(u"vor\0nach\r\n", 10));
}

}  // namespace

#include "driver/textfile.h"

#include <gtest/gtest.h>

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

}  // namespace

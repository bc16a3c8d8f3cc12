/*
 * Checks reversal by code unit and the umlaut mapping for code page 850.
 */
#include "conlib/textutil.h"

#include <gtest/gtest.h>

TEST(ReverseText, ReversesCodeUnits) {
  EXPECT_EQ(ReverseText(u"abc"), u"cba");
  EXPECT_EQ(ReverseText(u""), u"");
  const std::u16string pair = u"x\U0001F600y";
  EXPECT_EQ(ReverseText(pair), (std::u16string{u'y', 0xDE00, 0xD83D, u'x'}));
  EXPECT_EQ(ReverseText(ReverseText(pair)), pair);
}

// For example, Ä is byte 8E in code page 850, and 8E in code page 1252 is U+017D.
TEST(ToOemUmlauts, MapsTheSevenLettersOnly) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"Grüße", u"Gr\u0081\u00E1e"},
      {u"ÄÄÄ", u"\u017D\u017D\u017D"},
      {u"ÄÖÜäöüß", u"\u017D\u2122\u0161\u201E\u201D\u0081\u00E1"},
      {u"é plain", u"é plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToOemUmlauts(c.in), c.out);
}

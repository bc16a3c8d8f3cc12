/*
 * Runs a table of title pairs through TitleEndsWith, so the match rule is checked without any real
 * window.
 */
#include "conlib/window.h"

#include <gtest/gtest.h>

namespace {

struct TMatchCase {
  std::u16string WindowTitle;
  std::u16string Title;
  bool Matches;
};

TEST(TitleEndsWith, FollowsTheFirstOccurrenceRule) {
  const std::u16string longTitle = std::u16string(250, u'x') + u"a.txt - WordPad";  // 265 units
  // The cut drops the last five units, "rdPad": the full ending is no longer found, while the last
  // 20 units, ten x and "a.txt - Wo", still match.
  const std::u16string cutTitle = longTitle.substr(0, 260);
  const TMatchCase cases[] = {
      {u"a.txt - WordPad", u"a.txt - WordPad", true},
      {u"a.txt - WordPad", u"t - WordPad", true},
      {u"a.txt - WordPad", u"a.txt", false},
      {u"a.txt - WordPad", u"a.txt - wordpad", false},
      {u"ab ab", u"ab", false},
      {u"xab", u"ab", true},
      {u"a.txt - WordPad", u"the a.txt - WordPad", false},
      {u"a.txt - WordPad", u"", false},
      {u"", u"", false},
      {u"", u"a", false},
      {longTitle, u"a.txt - WordPad", false},
      {longTitle, cutTitle.substr(240), true},
      {cutTitle, cutTitle, true},
  };
  for (const TMatchCase& c : cases) {
    // Narrowing unit by unit serves for the message, as the titles here are all ASCII.
    EXPECT_EQ(TitleEndsWith(c.WindowTitle, c.Title), c.Matches)
        << std::string(c.WindowTitle.begin(), c.WindowTitle.end()).substr(0, 40) << " / "
        << std::string(c.Title.begin(), c.Title.end());
  }
}

}  // namespace

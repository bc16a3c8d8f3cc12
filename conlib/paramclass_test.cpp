/*
 * Checks both stages of command-line handling: sorting arguments into files and switches, with and
 * without inner splitting and trimming, and cutting a raw line into arguments. The tables pair
 * each input with its full expected lists, so surplus tokens fail as well as missing ones.
 */
#include "conlib/paramclass.h"

#include <gtest/gtest.h>

namespace {

using Texts = std::vector<std::u16string>;

TCharSet Slash() {
  TCharSet set;
  set.set('/');
  return set;
}

TEST(ParamClass, SplitsFilesAndSwitches) {
  // With inner splitting on, a path with slashes falls apart: "C:/data/notes.txt" gives the file
  // "C:" and two switches. U+2215 looks like a slash but lies outside the 8-bit set, so it stays
  // text.
  struct Case {
    Texts arguments, files, switches;
  } cases[] = {
      {{u"notes.txt", u"/v"}, {u"notes.txt"}, {u"/V"}},
      {{u"notes.txt/v"}, {u"notes.txt"}, {u"/V"}},
      {{u"/v/e"}, {}, {u"/V", u"/E"}},
      {{u"/vx"}, {}, {u"/Vx"}},
      {{u"/"}, {}, {u"/"}},
      {{u"//"}, {}, {u"/", u"/"}},
      {{u"a/b", u"c"}, {u"a", u"c"}, {u"/B"}},
      {{u"C:/data/notes.txt"}, {u"C:"}, {u"/Data", u"/Notes.txt"}},
      {{u"/ä"}, {}, {u"/Ä"}},
      {{}, {}, {}},
      {{u"   "}, {}, {}},
      {{u" /v"}, {}, {u"/V"}},
      {{u"my notes.txt"}, {u"my notes.txt"}, {}},
      {{u"a\u2215b"}, {u"a\u2215b"}, {}},
      {{u"x", u"/a", u"y", u"/h"}, {u"x", u"y"}, {u"/A", u"/H"}},
  };
  for (const Case& c : cases) {
    const TParamClass params(Slash(), true, c.arguments);
    Texts files, switches;
    for (int i = 1; i <= params.DateienCount(); ++i) files.push_back(params.GetDateien(i));
    for (int i = 1; i <= params.ParameterCount(); ++i) switches.push_back(params.GetParameter(i));
    EXPECT_EQ(files, c.files) << "first argument: " << (c.arguments.empty() ? 0 : c.arguments[0].size());
    EXPECT_EQ(switches, c.switches);
  }
}

// Without inner splitting, the dash in "my-notes.txt" is plain text, and "-v-e" stays one switch
// with just its second character upper-cased.
TEST(ParamClass, KeepsCaseWithoutUpperCasingAndOnlyStartsSwitchesAtArgumentStartWhenAsked) {
  EXPECT_EQ(TParamClass(Slash(), false, {u"/v"}).GetParameter(1), u"/v");
  TCharSet dash;
  dash.set('-');
  const TParamClass params(dash, true, {u"my-notes.txt", u"-v-e", u"../a-b"}, false);
  EXPECT_EQ(params.DateienCount(), 2);
  EXPECT_EQ(params.GetDateien(1), u"my-notes.txt");
  EXPECT_EQ(params.GetDateien(2), u"../a-b");
  EXPECT_EQ(params.GetParameter(1), u"-V-e");
}

// An argument of blanks alone counts as a file here, which makes four files; with trimming it
// would vanish.
TEST(ParamClass, KeepsTheBlanksAroundATokenWhenNotTrimming) {
  TCharSet dash;
  dash.set('-');
  const TParamClass params(dash, true, {u"a.txt ", u" a.txt", u"\ta.txt", u"   ", u"-v "}, false, false);
  EXPECT_EQ(params.DateienCount(), 4);
  EXPECT_EQ(params.GetDateien(1), u"a.txt ");
  EXPECT_EQ(params.GetDateien(2), u" a.txt");
  EXPECT_EQ(params.GetDateien(3), u"\ta.txt");
  EXPECT_EQ(params.GetDateien(4), u"   ");
  EXPECT_EQ(params.GetParameter(1), u"-V ");
}

// Each list holds one token, so index 2 is the first past the end, and 0 lies just before the
// start.
TEST(ParamClass, OutOfRangeIndicesGiveEmptyText) {
  const TParamClass params(Slash(), true, {u"f", u"/v"});
  for (int index : {0, -1, 2}) {
    EXPECT_EQ(params.GetParameter(index), u"");
    EXPECT_EQ(params.GetDateien(index), u"");
  }
}

// Each line begins with the program's name, which is missing from the expected arguments. Quotes
// may open inside an argument, so a"b c"d becomes "ab cd"; a backslash before a quote is kept as
// text and does not escape it.
TEST(SplitCommandLine, FollowsTheWindowsRulesWithoutEscapes) {
  struct Case {
    std::u16string line;
    Texts arguments;
  } cases[] = {
      {u"Kolvex.exe", {}},
      {u"\"C:\\Program Files\\Kolvex.exe\" notes.txt /v", {u"notes.txt", u"/v"}},
      {u"k \"my notes.txt\"", {u"my notes.txt"}},
      {u"k a\"b c\"d e", {u"ab cd", u"e"}},
      {u"k \"\" x", {u"x"}},
      {u"k \"\"\"\" x", {u"x"}},
      {u"k \"   \"", {u"   "}},
      {u"k C:\\dir\\\"x y\"", {u"C:\\dir\\x y"}},
      {u"k \"open to the end", {u"open to the end"}},
      {u"k\t\ta  ", {u"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.arguments);
}

}  // namespace

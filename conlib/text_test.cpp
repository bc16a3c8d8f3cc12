/*
 * Pins the edge cases of filling format places and cutting file names.
 */
#include "conlib/text.h"

#include <gtest/gtest.h>

TEST(Format, FillsPlacesInOrder) {
  EXPECT_EQ(Format(u"Fehler %d beim %s!", {IntToText(-3), u"Start"}), u"Fehler -3 beim Start!");
  // Neither "% " nor "%x" is a place, so neither uses up an argument.
  EXPECT_EQ(Format(u"100% %x %s", {u"a"}), u"100% %x a");
  EXPECT_EQ(Format(u"%s %s", {u"only"}), u"only %s");
}

TEST(ExtractFileName, TakesTheTextAfterTheLastSeparator) {
  EXPECT_EQ(ExtractFileName(u"C:\\a\\b.txt", u"\\:"), u"b.txt");
  EXPECT_EQ(ExtractFileName(u"C:b.txt", u"\\:"), u"b.txt");
  EXPECT_EQ(ExtractFileName(u"/a/b:c", u"/"), u"b:c");
  EXPECT_EQ(ExtractFileName(u"plain", u"/"), u"plain");
}

#include "conlib/unicode.h"

#include <gtest/gtest.h>

#include <set>

TEST(Utf8, EncodesPairsAndReplacesLoneHalves) {
  EXPECT_EQ(EncodeUtf8(u"aä€\U0001F600"), "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(EncodeUtf8(std::u16string{0xD800, u'x', 0xDC00}), "\xEF\xBF\xBDx\xEF\xBF\xBD");
}

// Runs of units of one or two bytes go several units at a time: a character of another length
// at every place within such a run, and one room used for text after text, longer and shorter,
// must give what one character at a time gives.
TEST(Utf8, EncodingInRunsAndIntoOneRoomMatchesCharacterByCharacter) {
  std::string room;
  for (const char16_t run : {u'a', u'\u00E4', u'\u07FF'}) {
    for (const std::u16string_view other :
         {u"\u00E4", u"\u0080", u"\u07FF", u"\u0800", u"\u20AC", u"\U0001F600", u"\x7F", u"\xD800"}) {
      for (std::size_t at = 0; at <= 17; ++at) {
        std::u16string text(17, run);
        text.insert(at, other);
        std::string expected;
        for (std::size_t i = 0; i < text.size(); ++i) {
          const std::size_t length =
              IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]) ? 2 : 1;
          expected += EncodeUtf8(std::u16string_view(text).substr(i, length));
          i += length - 1;
        }
        const std::size_t written = EncodeUtf8Into(text, room);
        EXPECT_EQ(room.substr(0, written), expected) << "at " << at;
        EXPECT_EQ(EncodeUtf8(text), expected);
      }
    }
  }
}

TEST(Utf8, StrictDecodingRefusesInvalidSequences) {
  std::u16string text;
  EXPECT_TRUE(DecodeUtf8("a\xC3\xA4\xF0\x9F\x98\x80", text));
  EXPECT_EQ(text, u"aä\U0001F600");
  EXPECT_TRUE(DecodeUtf8("\xC2\x80\xDF\xBF", text));
  EXPECT_EQ(text, u"\u0080\u07FF");
  for (const char* bad :
       {"\xC3",
        "\xC3"
        "a",
        "\xDF\xC0", "\xC1\xBF", "\xC0\x80", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\x80", "\xE2\x82"}) {
    EXPECT_FALSE(DecodeUtf8(bad, text)) << bad;
  }
  EXPECT_EQ(DecodeUtf8Lenient("a\xFF"
                              "b"),
            u"a\uFFFDb");
}

// Texts of several MiB are decoded in pieces on every core and encoded eight units at a time.
// Periods of odd length, repeated an odd number of times, put the middle, where two cores cut,
// inside a sequence: byte 8 of the valid period (0x82), byte 11 of the other (0x9F).
TEST(Utf8, LargeTextsDecodeAsAWhole) {
  const std::string valid = "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC\xF0\x9F\x98\x80 x!";
  const std::string invalid = "\x80\x80\x80\x80\xE2\x82";
  constexpr std::size_t kPeriods = 700001;  // over 8 MiB
  std::string large, largeValid;
  std::u16string expected, expectedValid;
  for (std::size_t i = 0; i < kPeriods; ++i) {
    large += valid + invalid;
    largeValid += valid;
  }
  std::u16string text;
  ASSERT_TRUE(DecodeUtf8(valid, text));
  for (std::size_t i = 0; i < kPeriods; ++i) {
    expectedValid += text;
    expected += text + u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD";
  }
  ASSERT_TRUE(DecodeUtf8(largeValid, text));
  EXPECT_TRUE(text == expectedValid);
  EXPECT_TRUE(EncodeUtf8(text) == largeValid);
  EXPECT_TRUE(DecodeUtf8Lenient(large) == expected);
  EXPECT_FALSE(DecodeUtf8(large, text));
  EXPECT_FALSE(DecodeUtf8(largeValid + "\xC3", text));
}

TEST(FileNameBytes, EveryByteSequenceSurvives) {
  const std::string names[] = {"notes.txt", "n\xC3\xB6tes", "bad\xFF\xFE", "\xC3", "\xED\xA0\x80"};
  for (const std::string& name : names) EXPECT_EQ(EncodeFileNameBytes(DecodeFileNameBytes(name)), name);
}

TEST(Windows1252, EveryByteKeepsItsCharacter) {
  EXPECT_EQ(DecodeWindows1252("Gr\xFC\xDF"
                              "e \x80\x81\x9F\xA0\xFF"),
            u"Grüße €\u0081Ÿ\u00A0ÿ");
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::u16string text = DecodeWindows1252(all);
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(std::set<char16_t>(text.begin(), text.end()).size(), 256u);
}

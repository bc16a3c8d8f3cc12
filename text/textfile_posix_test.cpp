// The POSIX text form: the text exactly as stored, in UTF-8 without a mark.
#include <gtest/gtest.h>

#include "tests/support/scratch.h"
#include "text/textfile.h"

namespace {

using namespace std::string_literals;

class PosixTextFileTest : public TScratchTest {};

// A file read and written again: what a user's file becomes after -V and -E.
TEST_F(PosixTextFileTest, ComesBackAsItWasUpToItsMarkAndEncoding) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u16string text;
    std::string written;
  } cases[] = {
      {"UTF-8, LF", "Grüße\nzwei\n", u"Grüße\nzwei\n", "Grüße\nzwei\n"},
      {"UTF-8, CR LF", "Grüße\r\nzwei\r\n", u"Grüße\r\nzwei\r\n", "Grüße\r\nzwei\r\n"},
      {"mixed line ends", "a\nb\r\nc\rd\n\re", u"a\nb\r\nc\rd\n\re", "a\nb\r\nc\rd\n\re"},
      {"no final line end", "a\nb", u"a\nb", "a\nb"},
      {"empty", "", u"", ""},
      {"UTF-8 mark",
       "\xEF\xBB\xBF"
       "ä\n",
       u"ä\n", "ä\n"},
      {"UTF-16LE mark",
       "\xFF\xFE"
       "a\0\xE4\0\n\0"s,
       u"aä\n", "aä\n"},
      {"UTF-16BE mark", "\xFE\xFF\0a\0\xE4"s, u"aä", "aä"},
      {"Windows-1252",
       "Gr\xFC\xDF"
       "e \x80\x81\r\n",
       u"Grüße €\u0081\r\n", "Grüße €\u0081\r\n"},
      {"beyond the first plane", "\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes("in.txt", c.bytes);
    std::u16string text;
    ASSERT_EQ(ReadTextFile(TextPath("in.txt"), text), TTextRead::Read);
    EXPECT_EQ(text, c.text);
    ASSERT_TRUE(SaveTextFile(TextPath("out.txt"), text));
    EXPECT_EQ(ReadBytes("out.txt"), c.written);
  }
}

// An odd last byte of UTF-16 would be dropped, so such a file is not read; a lone surrogate half
// or a leading U+FEFF is read, but would not come back from the text form, which says so.
TEST_F(PosixTextFileTest, TextThatWouldNotComeBackIsTold) {
  const struct {
    std::string bytes;
    TTextRead read;
  } cases[] = {
      {"\xFE\xFF\0a\0\xE4\0"s, TTextRead::NotKept},       // UTF-16BE, odd last byte
      {"\xFF\xFE\x61\0\n"s, TTextRead::NotKept},          // UTF-16LE, odd last byte
      {"\xFF\xFE\x00\xD8\x61\0"s, TTextRead::Read},       // a lone high surrogate
      {"\xEF\xBB\xBF\xEF\xBB\xBF\x61", TTextRead::Read},  // a U+FEFF that would be read as a mark
  };
  for (const auto& c : cases) {
    WriteBytes("in.txt", c.bytes);
    std::u16string text = u"alt";
    EXPECT_EQ(ReadTextFile(TextPath("in.txt"), text), c.read) << c.bytes.size();
    if (c.read == TTextRead::Read) {
      EXPECT_FALSE(TextFormGivesBack(text)) << c.bytes.size();
    } else {
      EXPECT_EQ(text, u"alt");
    }
  }
  EXPECT_TRUE(TextFormGivesBack(u"a\U0001F600\uFEFF"));
}

// The mark says UTF-8 and the bytes say otherwise: no reading of them is safe.
TEST_F(PosixTextFileTest, MarkedUtf8ThatIsNoneIsNotRead) {
  WriteBytes("in.txt", "\xEF\xBB\xBFgr\xFC\n");
  std::u16string text;
  EXPECT_EQ(ReadTextFile(TextPath("in.txt"), text), TTextRead::Undecodable);
}

TEST_F(PosixTextFileTest, LongTextIsWrittenAsOneConversion) {
  // A character beyond the first plane straddles the place where the writing is cut in pieces.
  const std::u16string text = std::u16string((1 << 18) - 1, u'a') + u"\U0001F600ä";
  ASSERT_TRUE(SaveTextFile(TextPath("long.txt"), text));
  EXPECT_TRUE(ReadBytes("long.txt") == std::string((1 << 18) - 1, 'a') +
                                           "\xF0\x9F\x98\x80"
                                           "ä");
}

// The editor gets UTF-8 where that holds the same characters; bytes it cannot hold stay as they
// are and read back by their mark.
TEST_F(PosixTextFileTest, LegacyBytesBecomeUtf8UnlessThatChangesTheirCharacters) {
  struct Case {
    std::string bytes, converted;
  } cases[] = {
      {"Gr\xFC\xDF"
       "e\r\n",
       "Grüße\r\n"},
      {"Grüße\n", "Grüße\n"},
      {"", ""},
      {"\xFF\xFE\xFC\x00\x00\x00!\x00"s, "ü\0!"s},
      {"\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
       "e",
       "Grüße"},
      {"\xFF\xFE"
       "a\x00\x00\xDC"s,
       "\xFF\xFE"
       "a\x00\x00\xDC"s},
      {"\xFF\xFE\xFF\xFE"
       "a\x00"s,
       "\xFF\xFE\xFF\xFE"
       "a\x00"s},
      {"\xEF\xBB\xBF\xEF\xBB\xBF"
       "a",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "a"},
      {"\xEF\xBB\xBF\xFF", "\xEF\xBB\xBF\xFF"},
  };
  for (const Case& c : cases) {
    WriteBytes("old.txt", c.bytes);
    ASSERT_TRUE(ConvertLegacyTextFile(TextPath("old.txt")));
    EXPECT_EQ(ReadBytes("old.txt"), c.converted);
  }
  EXPECT_FALSE(ConvertLegacyTextFile(TextPath("missing.txt")));
}

TEST_F(PosixTextFileTest, AMissingFileCannotBeLoaded) {
  std::u16string text;
  EXPECT_EQ(ReadTextFile(TextPath("missing.txt"), text), TTextRead::NotRead);
}

}  // namespace

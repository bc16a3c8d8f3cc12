// The Windows text form: lines ending with CR LF in the ANSI code page, or UTF-8 with its mark
// where that code page lacks a character.
#include <gtest/gtest.h>

#include <filesystem>

#include "conlib/codepage.h"
#include "conlib/unicode.h"
#include "tests/support/scratch.h"
#include "text/textfile.h"
#include "text/textfile_parts.h"

namespace {

TEST(DecodeTextFile, ChoosesTheEncodingByMark) {
  struct Case {
    std::string bytes;
    bool ok;
    std::u16string text;
  } cases[] = {
      {"\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F", true, u"grüß"},
      {"\xEF\xBB\xBFgr\xFC", false, u""},
      {std::string("\xFF\xFE"
                   "a\0\xE4\0x",
                   7),
       true, u"aä"},
      {std::string("\xFE\xFF\0a\0\xE4", 6), true, u"aä"},
      {"plain", true, u"plain"},
      // Without a mark: valid UTF-8 beyond ASCII, as editors of today save it, is read as such.
      {"\xC3\x84pfel, Gr\xC3\xBC\xC3\x9F", true, u"Äpfel, Grüß"},
      {"\xF0\x9F\x98\x80\r\n", true, u"\U0001F600\r\n"},
      // Not valid UTF-8 (a lone lead byte, an encoded surrogate): the ANSI code page.
      {"Gr\xFC\xDF", true, DecodeText("Gr\xFC\xDF", TCodePage::Ansi)},
      {"\xED\xA0\x80", true, DecodeText("\xED\xA0\x80", TCodePage::Ansi)},
  };
  for (const Case& c : cases) {
    std::u16string text;
    EXPECT_EQ(DecodeTextFile(c.bytes, text), c.ok);
    if (c.ok) {
      EXPECT_EQ(text, c.text);
    }
  }
}

using TextFile = TScratchTest;

TEST_F(TextFile, LongTextIsWrittenAsOneConversion) {
  // A character beyond the first plane straddles the place where the writing is cut in pieces;
  // no ANSI code page holds it, so the file is UTF-8 with its mark.
  const std::u16string text = std::u16string((1 << 18) - 1, u'a') + u"\U0001F600ä\r\n";
  ASSERT_TRUE(SaveTextFile(TextPath("long.txt"), text));
  EXPECT_TRUE(ReadBytes("long.txt") == "\xEF\xBB\xBF" + EncodeUtf8(text));
}

// Windows-1252 lacks these, and would turn "Ā" into "A" by best fit: UTF-8 with its mark.
TEST_F(TextFile, TextTheAnsiCodePageLacksIsWrittenAsUtf8WithMark) {
  const std::u16string texts[] = {u"ł α \U0001F600\r\n", u"Preis: 5 €, Ā\r\n", u"a\r\n\u03B1"};
  for (const std::u16string& text : texts) {
    ASSERT_TRUE(SaveTextFile(TextPath("utf8.txt"), text));
    EXPECT_EQ(ReadBytes("utf8.txt"), "\xEF\xBB\xBF" + EncodeUtf8(JoinLines(text)));
    std::u16string loaded;
    ASSERT_EQ(ReadTextFile(TextPath("utf8.txt"), loaded), TTextRead::Read);
    EXPECT_EQ(loaded, JoinLines(text));
  }
}

TEST_F(TextFile, LoadsAsJoinedLines) {
  const std::u16string texts[] = {u"",         u"a\r\n",   u"a\r\nb",   u"a\r\n\n",        u"a\r\r\n",
                                  u"\r\n\r\n", u"\na\r\n", u"ä\rb\r\n", u"x\r\ny\r\nz\r\n"};
  for (const std::u16string& text : texts) {
    WriteBytes("lines.txt",
               "\xFF\xFE" + std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    std::u16string loaded;
    ASSERT_EQ(ReadTextFile(TextPath("lines.txt"), loaded), TTextRead::Read);
    EXPECT_EQ(loaded, JoinLines(text));
  }
}

TEST_F(TextFile, SavedTextComesBackAsLines) {
  ASSERT_TRUE(SaveTextFile(TextPath("text.txt"), u"Grüße\nzweite Zeile"));
  std::u16string text;
  ASSERT_EQ(ReadTextFile(TextPath("text.txt"), text), TTextRead::Read);
  EXPECT_EQ(text, u"Grüße\r\nzweite Zeile\r\n");
  const std::string mark = AnsiIsUtf8() ? "\xEF\xBB\xBF" : "";
  EXPECT_EQ(ReadBytes("text.txt"), mark + EncodeText(u"Grüße\r\nzweite Zeile\r\n", TCodePage::Ansi));
  std::filesystem::remove(PathOf("text.txt"));
  EXPECT_EQ(ReadTextFile(TextPath("text.txt"), text), TTextRead::NotRead);
}

}  // namespace

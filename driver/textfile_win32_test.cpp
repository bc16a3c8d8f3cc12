// The Windows text form: lines ending with CR LF in the ANSI code page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "conlib/codepage.h"
#include "driver/textfile.h"

namespace {

TEST(DecodeTextFile, ChoosesTheEncodingByMark) {
  // The explicit lengths keep the NUL bytes at which a bare literal would end. The first UTF-16
  // case is FF FE 61 00 E4 00 78: the lone seventh byte makes no whole unit and is dropped,
  // leaving "aä". Its literal is split because "a" is a hex digit and would lengthen the \xFE
  // escape.
  struct Case {
    std::string bytes;
    bool ok;
    std::u16string text;
  } cases[] = {
      {"\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F", true, u"grüß"},
      {"\xEF\xBB\xBFgr\xFC", false, u""},
      {std::string("\xFF\xFE" "a\0\xE4\0x", 7), true, u"aä"},
      {std::string("\xFE\xFF\0a\0\xE4", 6), true, u"aä"},
      {"plain", true, u"plain"},
  };
  for (const Case& c : cases) {
    std::u16string text;
    EXPECT_EQ(DecodeTextFile(c.bytes, text), c.ok);
    if (c.ok) {
      EXPECT_EQ(text, c.text);
    }
  }
}

// With 2^18 - 1 letters before it, the emoji's surrogate pair takes units 262143 and 262144.
// Halves converted apart would not give the character's bytes, so the file must equal one
// EncodeText call over the whole text.
TEST(TextFile, LongTextIsWrittenAsOneConversion) {
  // A character beyond the first plane straddles the place where the writing is cut in pieces.
  const std::u16string text = std::u16string((1 << 18) - 1, u'a') + u"\U0001F600ä\r\n";
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "kolvex-textfile-long.txt";
  ASSERT_TRUE(SaveTextFile(path.u16string(), text));
  const std::string mark = AnsiIsUtf8() ? "\xEF\xBB\xBF" : "";
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(file), {}) == mark + EncodeText(text, TCodePage::Ansi));
  // Windows refuses to delete a file that this stream still holds open.
  file.close();
  std::filesystem::remove(path);
}

// Loading must break lines as JoinLines does: "a\r\r\n" is a lone CR and then a CR LF, so it comes
// back as "a\r\n\r\n".
TEST(TextFile, LoadsAsJoinedLines) {
  const std::u16string texts[] = {u"",         u"a\r\n",          u"a\r\nb",        u"a\r\n\n",
                                  u"a\r\r\n",   u"\r\n\r\n",       u"\na\r\n",      std::u16string(u"a\0\r\n", 4),
                                  u"ä\rb\r\n", u"x\r\ny\r\nz\r\n"};
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "kolvex-textfile-lines.txt";
  for (const std::u16string& text : texts) {
    {
      // Binary mode keeps the line ends untranslated, and leaving the block closes the stream, so
      // the bytes are out before the load.
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file << "\xFF\xFE";
      file.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size() * 2));
    }
    std::u16string loaded;
    ASSERT_TRUE(LoadTextFile(path.u16string(), loaded));
    EXPECT_EQ(loaded, JoinLines(text));
  }
  std::filesystem::remove(path);
}

TEST(TextFile, SavedTextComesBackAsLines) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "kolvex-textfile-test.txt";
  ASSERT_TRUE(SaveTextFile(path.u16string(), u"Grüße\nzweite Zeile"));
  std::u16string text;
  ASSERT_TRUE(LoadTextFile(path.u16string(), text));
  EXPECT_EQ(text, u"Grüße\r\nzweite Zeile\r\n");
  std::string bytes;
  {
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  const std::string mark = AnsiIsUtf8() ? "\xEF\xBB\xBF" : "";
  EXPECT_EQ(bytes, mark + EncodeText(u"Grüße\r\nzweite Zeile\r\n", TCodePage::Ansi));
  std::filesystem::remove(path);
  // With the file gone, opening it fails and so must the load.
  EXPECT_FALSE(LoadTextFile(path.u16string(), text));
}

}  // namespace

#include "conlib/inputqueue.h"

#include <gtest/gtest.h>

#include "conlib/codepage.h"
#include "conlib/console.h"

namespace {

// A queue over fixed bytes, handed out in small pieces to cross the read boundaries.
TInputQueue QueueOver(const std::string& bytes) {
  auto position = std::make_shared<std::size_t>(0);
  return TInputQueue(
      [bytes, position](char* buffer, std::size_t count) {
        const std::size_t n = std::min<std::size_t>({count, 3, bytes.size() - *position});
        bytes.copy(buffer, n, *position);
        *position += n;
        return n;
      },
      [](std::string_view line) { return std::u16string(line.begin(), line.end()); });
}

TEST(InputQueue, LineEndsAreOneEnterAndTheEndIsEsc) {
  struct TCase {
    std::string Bytes;
    std::u16string Keys;  // the first ten keys read
  } cases[] = {
      {"a\r\nb\nc\rd\n", u"a\rb\rc\rd\r\x1b\x1b"},
      // A last line without its line end is entered all the same, once.
      {"a\r\nb\nc\rd", u"a\rb\rc\rd\r\x1b\x1b"},
      {"geheim1", u"geheim1\r\x1b\x1b"},
      {"", u"\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b"},
  };
  for (const TCase& c : cases) {
    TInputQueue queue = QueueOver(c.Bytes);
    std::u16string keys;
    for (int i = 0; i < 10; ++i) keys += queue.ReadKey();
    EXPECT_EQ(keys, c.Keys) << c.Bytes;
  }
}

TEST(InputQueue, KeysAndLinesAreTakenInOrder) {
  TInputQueue queue = QueueOver("geheim1\r\ngeheim1\nHinweis mit Leerzeichen\r\nx");
  for (const char16_t c : std::u16string(u"geheim1\rgeheim1\r")) EXPECT_EQ(queue.ReadKey(), c);
  EXPECT_EQ(queue.ReadLine(), u"Hinweis mit Leerzeichen");
  EXPECT_EQ(queue.ReadLine(), u"x");
  EXPECT_EQ(queue.ReadLine(), u"");
  EXPECT_EQ(queue.ReadKey(), u'\x1b');
}

// A CR alone ends its line at once: the queue never waits for the LF that may follow it.
TEST(InputQueue, CarriageReturnEndsTheLineWithoutWaiting) {
  std::vector<std::string> chunks = {"geheim1\r", "\ngeheim2\r", "x"};
  std::size_t reads = 0;
  TInputQueue queue(
      [&](char* buffer, std::size_t) {
        if (reads == chunks.size()) return std::size_t{0};
        chunks[reads].copy(buffer, chunks[reads].size());
        return chunks[reads++].size();
      },
      [](std::string_view line) { return std::u16string(line.begin(), line.end()); });
  for (const char16_t c : std::u16string(u"geheim1\r")) EXPECT_EQ(queue.ReadKey(), c);
  EXPECT_EQ(reads, 1u);
  EXPECT_EQ(queue.ReadLine(), u"geheim2");
  EXPECT_EQ(reads, 2u);
  EXPECT_EQ(queue.ReadLine(), u"x");
}

// Keys are taken as typed: valid UTF-8 as its characters (the tests run in a UTF-8 or plain
// ASCII locale), and a line with bytes that are no UTF-8 or with a NUL as the one key that
// refuses it, never as a shared replacement character, so no two of them give a password.
TEST(InputQueue, BytesThatAreNoTextAreRefusedNeverReplaced) {
  if (!AnsiIsUtf8()) GTEST_SKIP() << "the input's code page here is not UTF-8";
  const auto decode = [](std::string_view line) { return DecodeTextExactly(line, TCodePage::ConsoleInput); };
  const auto keysOf = [&](const std::string& bytes) {
    auto position = std::make_shared<std::size_t>(0);
    TInputQueue queue(
        [bytes, position](char* buffer, std::size_t count) {
          const std::size_t n = std::min(count, bytes.size() - *position);
          bytes.copy(buffer, n, *position);
          *position += n;
          return n;
        },
        decode);
    std::u16string keys;
    for (char16_t c = 0; (c = queue.ReadKey()) != kKeyEscape;) keys += c;
    return keys;
  };
  const std::u16string refused = std::u16string(1, kKeyUndecodable) + u"\r";
  EXPECT_EQ(keysOf("geheim\xc3\xa4\xf0\x9f\x94\x91\x31\n"), u"geheim\u00e4\U0001F5111\r");
  const std::string invalid[] = {
      "geheim\xfc\xf6\xdf\x31", "geheim\xe4\xe4\xe4\x31", "\xc3", "\xc0\xaf",
      "\xed\xa0\x80",           "\xf4\x90\x80\x80",       "\x80", std::string("gehe\0im1", 8)};
  for (const std::string& bytes : invalid) EXPECT_EQ(keysOf(bytes + "\n"), refused) << bytes;
  // The refusal is the line's alone: the next line is taken as typed.
  EXPECT_EQ(keysOf("\xff\r\ngeheim1\n"), refused + u"geheim1\r");
}

}  // namespace

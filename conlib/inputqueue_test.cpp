#include "conlib/inputqueue.h"

#include <gtest/gtest.h>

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

}  // namespace

/*
 * Checks that secret containers zero the memory they give up, by keeping raw pointers into buffers
 * and reading them after the text has grown, moved or been destroyed. It also covers the ways such
 * text is built and joined.
 */
#include "conlib/secret.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

bool AllZero(const void* data, std::size_t bytes) {
  const auto* first = static_cast<const unsigned char*>(data);
  return std::all_of(first, first + bytes, [](unsigned char b) { return b == 0; });
}

}  // namespace

// The pieces of the locked region stay mapped once freed, so what a string left in them can be
// looked at.
TEST(SecretString, LeavesNothingWhereItWasWhenItGrowsIsMovedOrGoes) {
  if (!SecretRoomLocked()) GTEST_SKIP() << "the system locks no memory for this process";
  TSecretText grown(u"geheim1");
  const char16_t* left = grown.data();
  // One unit more than the capacity takes in the terminator's place.
  const std::size_t room = (grown.capacity() + 1) * sizeof(char16_t);
  grown.append(2000, u'x');
  EXPECT_TRUE(AllZero(left, room));

  // Declared outside the block, so the address outlives both strings.
  const char16_t* kept;
  {
    TSecretText first(u"geheim2");
    kept = first.data();
    TSecretText second(std::move(first));
    EXPECT_EQ(second, u"geheim2");
    EXPECT_EQ(second.data(), kept);  // the buffer moved, not the characters
  }
  EXPECT_TRUE(AllZero(kept, 7 * sizeof(char16_t)));
}

TEST(SecretString, EraseFrontWipesTheRoomItLeaves) {
  TSecretChars typed("geheim\n");
  typed.EraseFront(3);
  EXPECT_EQ(typed, "eim\n");
  // Seven characters less three leave four; the four bytes from there are the terminator, two
  // vacated places and the old terminator.
  EXPECT_TRUE(AllZero(typed.data() + typed.size(), 4));
}

TEST(SecretString, TakesEveryFormOfText) {
  const TSecretText text(std::u16string_view(u"ab"));
  TSecretText copy(text);
  copy = std::u16string_view(u"cd");
  copy += text;
  EXPECT_EQ(copy, u"cdab");
  EXPECT_EQ(TSecretText(3, u'z'), u"zzz");
  TSecretVector<int> numbers(600, 7);
  numbers.push_back(8);
  EXPECT_EQ(numbers.back(), 8);
}

/*
 * Holds the POSIX build to bare line feeds and long options.
 */
#include <gtest/gtest.h>

#include "conlib/console.h"
#include "winsys/runtime.h"

namespace {

TEST(PosixConventions, LineFeedEndsALineAndLongOptionsAreKnown) {
  EXPECT_EQ(LineEnd(), u"\n");
  EXPECT_TRUE(HasLongOptions());
}

}  // namespace

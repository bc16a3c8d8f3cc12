#include <gtest/gtest.h>

#include "conlib/console.h"
#include "winsys/runtime.h"

namespace {

TEST(WindowsConventions, CrLfEndsALineAndOnlySlashSwitchesAreKnown) {
  EXPECT_EQ(LineEnd(), u"\r\n");
  EXPECT_FALSE(HasLongOptions());
}

}  // namespace

#include <gtest/gtest.h>
#include <signal.h>

#include "driver/outcome.h"

namespace {

// Scripts tell the outcomes apart by these numbers, and the manual page promises them.
TEST(ExitCodes, TellEveryOutcomeApart) {
  EXPECT_EQ(ExitCodeOf(TRunOutcome::Done), 0);
  EXPECT_EQ(ExitCodeOf(TRunOutcome::Failed), 1);
  EXPECT_EQ(ExitCodeOf(TRunOutcome::Refused), 2);
  EXPECT_EQ(ExitCodeOf(TRunOutcome::Aborted), 3);
  EXPECT_EQ(ExitCodeOf(TRunOutcome::Untold), 1);
  EXPECT_EQ(ExitCodeAfterSignal(SIGINT), 130);
  EXPECT_EQ(ExitCodeAfterSignal(SIGTERM), 143);
}

}  // namespace

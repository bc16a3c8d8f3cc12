#include <gtest/gtest.h>

#include "driver/outcome.h"

namespace {

// The Windows program tells outcomes on the console; only a run whose console could not tell
// it ends with a code that is not 0.
TEST(ExitCodes, AreZeroForEveryOutcomeTheConsoleTold) {
  for (const TRunOutcome outcome :
       {TRunOutcome::Done, TRunOutcome::Failed, TRunOutcome::Refused, TRunOutcome::Aborted}) {
    EXPECT_EQ(ExitCodeOf(outcome), 0);
  }
  EXPECT_EQ(ExitCodeOf(TRunOutcome::Untold), 1);
  EXPECT_EQ(ExitCodeAfterSignal(2), 0);
}

}  // namespace

#include <gtest/gtest.h>

#include "driver/outcome.h"

namespace {

// The Windows program tells outcomes on the console only.
TEST(ExitCodes, AreZeroWhateverTheOutcome) {
  for (const TRunOutcome outcome :
       {TRunOutcome::Done, TRunOutcome::Failed, TRunOutcome::Refused, TRunOutcome::Aborted}) {
    EXPECT_EQ(ExitCodeOf(outcome), 0);
  }
  EXPECT_EQ(ExitCodeAfterSignal(2), 0);
}

}  // namespace

#include "conlib/console.h"
#include "conlib/localenames.h"
#include "conlib/memory.h"
#include "driver/driver.h"
#include "driver/outcome.h"
#include "winsys/runtime.h"

int main() {
  // Before anything is typed or read.
  ProtectProcess();
  // Wine starts a program without any standard handle when it cannot make its console.
  const bool outputMissing = OpenMissingStandardStreams();
  // Before any thread starts.
  PrepareHeapForLargeBuffers();
  AdjustLocaleNames();
  ConsoleSetup();
  const TRunOutcome outcome = RunProgram();
  // Without an output, no one saw how a run that did not succeed ended.
  return ExitCodeOf(outputMissing && outcome != TRunOutcome::Done ? TRunOutcome::Untold : outcome);
}

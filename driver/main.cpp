#include "conlib/console.h"
#include "conlib/localenames.h"
#include "driver/driver.h"
#include "driver/outcome.h"
#include "winsys/runtime.h"

int main() {
  OpenMissingStandardStreams();
  AdjustLocaleNames();
  ConsoleSetup();
  return ExitCodeOf(RunProgram());
}

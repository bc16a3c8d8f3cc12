#include "conlib/console.h"
#include "conlib/localenames.h"
#include "driver/driver.h"

int main() {
  AdjustLocaleNames();
  ConsoleSetup();
  RunProgram();
  return 0;
}

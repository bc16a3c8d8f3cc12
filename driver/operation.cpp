#include "driver/operation.h"

#include "conlib/console.h"

// Stands in until the operations are built: tells the user instead of pretending success.
bool RunOperation() {
  Beep();
  ConsoleWriteLn(u"Diese Funktion ist noch nicht verfügbar.");
  return false;
}

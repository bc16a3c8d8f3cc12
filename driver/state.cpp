/*
 * Holds the run record and wipes its secrets before replacing it.
 */
#include "driver/state.h"

TDriverState State;

void ResetState() {
  State.EnteredPassword.Wipe();
  State.EnteredHint.Wipe();
  State = TDriverState();
}
